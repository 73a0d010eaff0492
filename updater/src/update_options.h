#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exit_failure.h"

namespace qvl::update {

// The command line of qvl-update: the operation first, then options that each take the
// next argument as their value, in any order. `arguments` holds the program name first.

// The value after the first argument equal to `option` (argv[0] included in the walk, so
// an option is found anywhere after it); whatever the value looks like, even another
// option. Absent (or only the last argument): status 20 "缺少 <option>".
UpdateResult<std::string> option_value(const std::vector<std::string>& arguments,
                                       std::string_view option);
// The same, with an absent option answered as none.
std::optional<std::string> optional_value(const std::vector<std::string>& arguments,
                                          std::string_view option);

// A decimal number the way the installer package writes it: an optional "+", then one or
// more ASCII digits, nothing else. Failures are status 20 with the number parser's texts
// ("cannot parse integer from empty string", "invalid digit found in string", "number
// too large to fit in target type").
UpdateResult<std::uint32_t> parse_owner(std::string_view text);
UpdateResult<std::uint64_t> parse_u64(std::string_view text);

// "--timeout" in seconds, up to 2^64-1; 180 when absent or not such a number.
std::uint64_t wait_limit_seconds(const std::vector<std::string>& arguments);

}  // namespace qvl::update
