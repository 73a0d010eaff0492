/*
 * Holds the non-template helpers behind the record reader: range checks that turn JSON integers
 * into u32 or u64 fields, object member lookup, and the mapping of a RecordShape onto the shared
 * field-table reader's RecordForm, whose length wording the length refusal reuses.
 */
#include "commands/record_values.h"

#include <fmt/format.h>

#include "commands/argument_decoding.h"
#include "commands/record_reader.h"

namespace qvl::app {
namespace {

// True for an integer held as unsigned, or held as signed but not below zero; a floating-point
// number such as 2.0 never passes.
bool is_non_negative_integer(const core::Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

}  // namespace

const core::Json* find_member(const core::Json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// missing_first picks whether absent required fields are all reported before any value is read, or
// met in field order.
core::RecordForm record_form(const RecordShape& shape, bool allow_array) {
  return core::RecordForm{.name = shape.name,
                          .array = allow_array,
                          .min_length = shape.min_length,
                          .max_length = shape.max_length,
                          .missing = shape.missing_first ? core::MissingFields::kFirst : core::MissingFields::kInOrder,
                          .found = describe_found};
}

std::string invalid_record_length(std::size_t length, const RecordShape& shape) {
  // A length refusal can only come from the array form, so the form is built with arrays allowed
  // whatever the caller reads.
  return core::record_length_text(length, record_form(shape, true));
}

std::expected<std::uint32_t, std::string> u32_from_value(const core::Json& value) {
  // 4294967296 passes the sign check but not the bound, so it falls to the integer refusal below,
  // as -1 does; a string or float gets the type refusal instead.
  if (is_non_negative_integer(value) && value.get<std::uint64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", value.dump()));
  return std::unexpected(invalid_type(value, "u32"));
}

std::expected<std::uint64_t, std::string> u64_from_value(const core::Json& value) {
  if (is_non_negative_integer(value)) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", value.dump()));
  return std::unexpected(invalid_type(value, "u64"));
}

}  // namespace qvl::app
