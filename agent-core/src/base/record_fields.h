#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_reader.h"

namespace qvl::core {

// Reads one field's value into its slot. `where` names the value for messages: the field's
// key, after the record's own place when it sits inside another ("changes[2].path"). The
// answer is the refusal's text, or none when the value fits.
using FieldRead = std::function<std::optional<std::string>(const Json& value, const std::string& where)>;

// One row of a record's field table, in field order (the array form's order).
struct RecordField {
  std::string_view key;
  bool required;
  FieldRead read;
};

// When an absent required field is reported, against the refusals of the values read.
enum class MissingFields {
  kInOrder,  // where it stands in field order, as a value there would be read
  kFirst,    // before any value is read
  kLast,     // only once every present value has been read
};

// How a record may be written, and how its own refusals read. Each reader keeps what it
// has always accepted: these are its tolerances, spelled out at the call.
struct RecordForm {
  // "Plan": named in the refusals of a wrong JSON type or array length.
  std::string_view name;
  // Whether an array of the values in field order is accepted beside the object by names,
  // and its accepted lengths; a field past the array's end is absent.
  bool array = true;
  std::size_t min_length = 0;
  std::size_t max_length = 0;
  MissingFields missing = MissingFields::kInOrder;
  // How a value of the wrong JSON type is named ("an object", "boolean `true`").
  std::string (*found)(const Json& value) = json_type_name;
  // The record's own place inside another, "" at the top: it prefixes the record's own
  // refusals ("`changes[2]`: missing field `path`") and each field's `where`.
  std::string context = {};
};

// Reads `value` as the record whose fields are `fields`: a JSON object by field names
// (other keys ignored) or, where the form allows, an array in field order; each present
// value goes to its field's read, in field order, and the first refusal is the answer.
// The reader's own refusals:
//   "invalid type: {found}, expected struct {name}"
//   "invalid length {n}, expected struct {name} with {lengths} elements"
//   "missing field `{key}`"
std::optional<std::string> read_record_fields(const Json& value, const RecordForm& form,
                                              std::span<const RecordField> fields);

// "invalid length {n}, expected struct {name} with {lengths} elements", the lengths as
// "4", "at most 3", "2 or 3" or "2 to 5".
std::string record_length_text(std::size_t length, const RecordForm& form);

}  // namespace qvl::core
