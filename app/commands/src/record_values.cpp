/*
 * Holds the non-template helpers for the record reader: member lookup, the length refusal of the
 * array form, and the u32 and u64 range checks.
 */
#include "record_values.h"

#include <fmt/format.h>

#include "argument_decoding.h"
#include "record_reader.h"

namespace qvl::app {
namespace {

// Accepts unsigned integers and signed ones at or above zero; a float such as 2.0 is never an
// integer here.
bool is_non_negative_integer(const core::Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

}  // namespace

// The pointer refers into `object`, so it is usable only while that object lives.
const core::Json* find_member(const core::Json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string invalid_record_length(std::size_t length, const RecordShape& shape) {
  std::string lengths;
  // Equality is tested first, so min = max = 0 gives "0"; min 0, max 1 gives "at most 1"; min 2,
  // max 3 gives "2 or 3", as in "invalid length 1, expected struct AppConfig with 2 or 3
  // elements"; min 1, max 5 gives "1 to 5".
  if (shape.min_length == shape.max_length) {
    lengths = fmt::format("{}", shape.max_length);
  } else if (shape.min_length == 0) {
    lengths = fmt::format("at most {}", shape.max_length);
  } else if (shape.max_length == shape.min_length + 1) {
    lengths = fmt::format("{} or {}", shape.min_length, shape.max_length);
  } else {
    lengths = fmt::format("{} to {}", shape.min_length, shape.max_length);
  }
  return fmt::format("invalid length {}, expected struct {} with {} elements", length, shape.name, lengths);
}

std::expected<std::uint32_t, std::string> u32_from_value(const core::Json& value) {
  if (is_non_negative_integer(value) && value.get<std::uint64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", value.dump()));
  return std::unexpected(invalid_type(value, "u32"));
}

std::expected<std::uint64_t, std::string> u64_from_value(const core::Json& value) {
  // No upper bound is needed: any JSON integer that passes the sign check fits in u64.
  if (is_non_negative_integer(value)) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", value.dump()));
  return std::unexpected(invalid_type(value, "u64"));
}

}  // namespace qvl::app
