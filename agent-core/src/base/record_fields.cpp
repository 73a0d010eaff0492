/*
 * Reads a JSON record through a caller's field table in two steps. First the value is matched to
 * its fields, by key for an object or by position for an array. Then each present value is handed
 * to its field's read in table order. The form decides the accepted shapes and lengths, and when
 * an absent required field is reported; each refusal the reader makes itself is prefixed with the
 * form's context.
 */
#include "base/record_fields.h"

#include <vector>

namespace qvl::core {
namespace {

std::string prefixed(const RecordForm& form, std::string text) {
  return form.context.empty() ? text : "`" + form.context + "`: " + text;
}

std::string missing_text(const RecordForm& form, std::string_view key) {
  return prefixed(form, "missing field `" + std::string(key) + "`");
}

}  // namespace

// The checks run in this order, so min 0 with max 0 reads "0" rather than "at most 0".
std::string record_length_text(std::size_t length, const RecordForm& form) {
  std::string lengths;
  if (form.min_length == form.max_length) {
    lengths = std::to_string(form.max_length);
  } else if (form.min_length == 0) {
    lengths = "at most " + std::to_string(form.max_length);
  } else if (form.max_length == form.min_length + 1) {
    lengths = std::to_string(form.min_length) + " or " + std::to_string(form.max_length);
  } else {
    lengths = std::to_string(form.min_length) + " to " + std::to_string(form.max_length);
  }
  return "invalid length " + std::to_string(length) + ", expected struct " + std::string(form.name) + " with " +
         lengths + " elements";
}

std::optional<std::string> read_record_fields(const Json& value, const RecordForm& form,
                                              std::span<const RecordField> fields) {
  // found[i] points at field i's value inside `value`, or is null when that field is absent.
  std::vector<const Json*> found(fields.size(), nullptr);
  if (value.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto member = value.find(fields[i].key);
      if (member != value.end()) found[i] = &*member;
    }
  } else if (form.array && value.is_array()) {
    if (value.size() < form.min_length || value.size() > form.max_length) {
      return prefixed(form, record_length_text(value.size(), form));
    }
    // Array elements past the table are not read, and fields past the array's end stay absent: a
    // 2-element array for 3 fields leaves the third absent.
    for (std::size_t i = 0; i < value.size() && i < fields.size(); ++i) found[i] = &value[i];
  } else {
    return prefixed(form, "invalid type: " + form.found(value) + ", expected struct " + std::string(form.name));
  }

  if (form.missing == MissingFields::kFirst) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !found[i]) return missing_text(form, fields[i].key);
    }
  }
  std::optional<std::string_view> first_missing;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const RecordField& field = fields[i];
    if (!found[i]) {
      // Only the first absent required field is kept and later ones are skipped; under kFirst none
      // can remain by this point.
      if (!field.required || first_missing) continue;
      if (form.missing == MissingFields::kInOrder) return missing_text(form, field.key);
      first_missing = field.key;
      continue;
    }
    std::string where = form.context.empty() ? std::string(field.key) : form.context + "." + std::string(field.key);
    if (auto refused = field.read(*found[i], where)) return refused;
  }
  if (first_missing) return missing_text(form, *first_missing);
  return std::nullopt;
}

}  // namespace qvl::core
