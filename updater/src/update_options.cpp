/*
 * Reads qvl-update's options and decimal numbers from the argument list. option_value walks the
 * list for an option and takes the following argument. optional_value and wait_limit_seconds turn
 * a missing or bad value into none or a default instead of a failure. parse_u64 checks the digits
 * by hand, and parse_owner narrows its result to a process id.
 */
#include "update_options.h"

#include <limits>

namespace qvl::update {
namespace {

// Used by wait_limit_seconds both when "--timeout" is absent and when its value does not parse.
constexpr std::uint64_t kDefaultWaitSeconds = 180;

}  // namespace

UpdateResult<std::string> option_value(const std::vector<std::string>& arguments,
                                       std::string_view option) {
  // The bound is written as i + 1 rather than size() - 1, so an empty list never underflows. An
  // option that is the last argument never matches: {"cancel", "--owner"} answers "缺少 --owner".
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == option) return arguments[i + 1];
  }
  return failure("缺少 " + std::string(option));
}

std::optional<std::string> optional_value(const std::vector<std::string>& arguments,
                                          std::string_view option) {
  auto value = option_value(arguments, option);
  // The only failure option_value returns is the missing-option one, so every error maps to none
  // here.
  if (!value) return std::nullopt;
  return std::move(*value);
}

UpdateResult<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return failure("cannot parse integer from empty string");
  // Only one leading "+" is stripped. "+" alone leaves nothing and fails as a bad digit, not as
  // empty. "-1" fails on the "-".
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (digits.empty()) return failure("invalid digit found in string");
  std::uint64_t value = 0;
  bool too_large = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return failure("invalid digit found in string");
    auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit fits exactly when value <= (max - digit) / 10. With value
    // 1844674407370955161, digit 5 gives a limit of 1844674407370955161 and fits, reaching 2^64-1,
    // while digit 6 gives a limit of 1844674407370955160 and overflows.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) too_large = true;
    // Once too large, value stops growing but the loop goes on, so a later non-digit still reports
    // the bad digit.
    if (!too_large) value = value * 10 + digit;
  }
  // Every character is checked first: "99999999999999999999x" is a bad digit, not too large.
  if (too_large) return failure("number too large to fit in target type");
  return value;
}

UpdateResult<std::uint32_t> parse_owner(std::string_view text) {
  auto value = parse_u64(text);
  if (!value) return std::unexpected(value.error());
  // "4294967296" (2^32) parses as a u64 but fails here with the same overflow text.
  if (*value > std::numeric_limits<std::uint32_t>::max()) {
    return failure("number too large to fit in target type");
  }
  return static_cast<std::uint32_t>(*value);
}

std::uint64_t wait_limit_seconds(const std::vector<std::string>& arguments) {
  auto text = optional_value(arguments, "--timeout");
  if (!text) return kDefaultWaitSeconds;
  auto seconds = parse_u64(*text);
  // A bad value is not an error: "soon" or "1.5" gives 180, and "0" gives 0.
  return seconds ? *seconds : kDefaultWaitSeconds;
}

}  // namespace qvl::update
