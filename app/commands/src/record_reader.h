#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "argument_decoding.h"
#include "base/json.h"
#include "record_values.h"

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

// Reads R from a JSON object by field names (other keys ignored) or, when `allow_array`,
// from an array in field order; every other JSON type is refused with
// "invalid type: {found}, expected struct {name}". Fields are read in declaration order
// and the first refusal is the answer: "missing field `{key}`" for an absent required
// field, the value's own reason otherwise.
template <FieldRecord R>
std::expected<R, std::string> read_record(const core::Json& value, bool allow_array) {
  constexpr RecordShape shape = RecordLayout<R>::kShape;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordLayout<R>::kFields)>>;
  std::array<const core::Json*, count> found{};
  if (value.is_object()) {
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((found[i++] = find_member(value, f.key)), ...); }, RecordLayout<R>::kFields);
  } else if (allow_array && value.is_array()) {
    if (value.size() < shape.min_length || value.size() > shape.max_length) {
      return std::unexpected(invalid_record_length(value.size(), shape));
    }
    for (std::size_t i = 0; i < value.size() && i < count; ++i) found[i] = &value[i];
  } else {
    return std::unexpected(invalid_type(value, fmt::format("struct {}", shape.name)));
  }

  std::optional<std::string> failure;
  if constexpr (shape.missing_first) {
    std::size_t i = 0;
    auto check = [&](const auto& f) {
      if (!failure && f.required && !found[i]) failure = fmt::format("missing field `{}`", f.key);
      ++i;
    };
    std::apply([&](const auto&... f) { (check(f), ...); }, RecordLayout<R>::kFields);
    if (failure) return std::unexpected(std::move(*failure));
  }
  R record;
  std::size_t i = 0;
  auto read_one = [&](const auto& f) {
    const core::Json* at = found[i++];
    if (failure) return;
    if (!at) {
      if (f.required) failure = fmt::format("missing field `{}`", f.key);
      return;
    }
    using T = std::remove_cvref_t<decltype(record.*f.member)>;
    auto read = read_field_value<T>(*at);
    if (!read) {
      failure = std::move(read.error());
      return;
    }
    record.*f.member = std::move(*read);
  };
  std::apply([&](const auto&... f) { (read_one(f), ...); }, RecordLayout<R>::kFields);
  if (failure) return std::unexpected(std::move(*failure));
  return record;
}

}  // namespace qvl::app
