#pragma once

#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// The non-empty string member `key` of a tool's arguments, untrimmed.
// INVALID_ARGUMENT "缺少 {key}" when the arguments are not an object or the member is
// absent, not a string, or empty.
Result<std::string> required_string_arg(const Json& args, std::string_view key);

}  // namespace qvl::core
