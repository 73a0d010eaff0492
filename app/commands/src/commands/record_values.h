#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qvl::app {

// The member `key` of a JSON object, or null when it has none.
const core::Json* find_member(const core::Json& object, std::string_view key);

// A count the records of the page's commands hold: a JSON integer from 0 to 4294967295 (a value built in
// memory may hold a non-negative one as signed). The error is the reason.
std::expected<std::uint32_t, std::string> u32_from_value(const core::Json& value);

// The same for 0 to 2^64 - 1.
std::expected<std::uint64_t, std::string> u64_from_value(const core::Json& value);

}  // namespace qvl::app
