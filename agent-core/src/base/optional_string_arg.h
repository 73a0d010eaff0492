#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// The optional text member `key` of a tool's arguments: none when the member is absent
// (or the arguments are not an object), the text when it is a non-empty string.
// A member that is present but not a string (null included) or empty is a mistake of the
// caller, not an omission: INVALID_ARGUMENT "{key} 必须为非空字符串".
Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view key);

}  // namespace qvl::core
