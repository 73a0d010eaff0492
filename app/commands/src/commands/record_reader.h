#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "commands/argument_decoding.h"
#include "base/json.h"
#include "base/record_fields.h"
#include "commands/record_values.h"

namespace qvl::app {

// One field of a record: its key, the member it fills and whether it may be absent (then
// the member keeps its default). A present null is read as the member's type reads it:
// none for an optional member, a refusal for any other.
template <class R, class T>
struct RecordField {
  std::string_view key;
  T R::*member;
  bool required;
};

template <class R, class T>
constexpr RecordField<R, T> required_field(std::string_view key, T R::*member) {
  return {key, member, true};
}
template <class R, class T>
constexpr RecordField<R, T> field(std::string_view key, T R::*member) {
  return {key, member, false};
}

// How a record is laid out in the JSON the page (or a file) sends.
struct RecordShape {
  // "AppConfig": named in the refusals of a wrong type or an array of a wrong length.
  std::string_view name;
  // The array form's accepted lengths; an absent field at the end is absent.
  std::size_t min_length;
  std::size_t max_length;
  // Whether every required field is looked for before any value is read, so a missing one
  // is reported ahead of a wrong value in a field before it.
  bool missing_first = false;
};

// The field table of the record R, specialized where R is read:
//   template <> struct RecordLayout<ChatMessage> {
//     static constexpr RecordShape kShape{"ChatMessage", 2, 2};
//     static constexpr auto kFields = std::tuple{required_field("role", &ChatMessage::role), ...};
//   };
// `kFields` holds field(key, &R::member) and required_field(key, &R::member) in
// declaration order, which is the array form's order.
template <class R>
struct RecordLayout;

template <class R>
concept FieldRecord = requires {
  { RecordLayout<R>::kShape } -> std::convertible_to<RecordShape>;
  std::tuple_size<std::remove_cvref_t<decltype(RecordLayout<R>::kFields)>>::value;
};

// "invalid length {n}, expected struct {name} with {lengths} elements".
std::string invalid_record_length(std::size_t length, const RecordShape& shape);

// The reason a present value cannot be read as T.
template <class T>
std::expected<T, std::string> read_field_value(const core::Json& value);

template <FieldRecord R>
std::expected<R, std::string> read_record(const core::Json& value, bool allow_array = true);

template <class T>
std::expected<T, std::string> read_field_value(const core::Json& value) {
  // The same shapes of member the argument decoder tells apart.
  using argument_detail::IsOptional;
  using argument_detail::IsVector;
  if constexpr (IsOptional<T>::value) {
    if (value.is_null()) return T{};
    auto read = read_field_value<typename IsOptional<T>::Value>(value);
    if (!read) return std::unexpected(std::move(read.error()));
    return T(std::move(*read));
  } else if constexpr (std::same_as<T, bool>) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
  } else if constexpr (std::same_as<T, std::string>) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return u32_from_value(value);
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return u64_from_value(value);
  } else if constexpr (std::same_as<T, float>) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f32"));
    return static_cast<float>(value.get<double>());
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    T list;
    for (const auto& item : value) {
      auto read = read_field_value<typename IsVector<T>::Value>(item);
      if (!read) return std::unexpected(std::move(read.error()));
      list.push_back(std::move(*read));
    }
    return list;
  } else {
    static_assert(FieldRecord<T>, "a record field of a type the field reader does not read");
    return read_record<T>(value);
  }
}

// The shared field-table reader's form of a record laid out as `shape`.
core::RecordForm record_form(const RecordShape& shape, bool allow_array);

// Reads R from a JSON object by field names (other keys ignored) or, when `allow_array`,
// from an array in field order; every other JSON type is refused with
// "invalid type: {found}, expected struct {name}". Fields are read in declaration order
// and the first refusal is the answer: "missing field `{key}`" for an absent required
// field, the value's own reason otherwise.
template <FieldRecord R>
std::expected<R, std::string> read_record(const core::Json& value, bool allow_array) {
  R record;
  auto row = [&record](const auto& f) {
    using T = std::remove_cvref_t<decltype(record.*f.member)>;
    auto member = f.member;
    return core::RecordField{f.key, f.required,
                             [&record, member](const core::Json& at, const std::string&) -> std::optional<std::string> {
                               auto read = read_field_value<T>(at);
                               if (!read) return std::move(read.error());
                               record.*member = std::move(*read);
                               return std::nullopt;
                             }};
  };
  const auto fields = std::apply([&](const auto&... f) { return std::array{row(f)...}; }, RecordLayout<R>::kFields);
  if (auto refused = core::read_record_fields(value, record_form(RecordLayout<R>::kShape, allow_array), fields)) {
    return std::unexpected(std::move(*refused));
  }
  return record;
}

}  // namespace qvl::app
