#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"
#include "commands/command_arguments.h"
#include "commands/command_request.h"

namespace qvl::app {

// How a reason names a JSON value that was found: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"a\"", "sequence", "map", "byte array".
std::string describe_found(const core::Json& value);
// "invalid type: {found}, expected {wanted}".
std::string invalid_type(const core::Json& found, std::string_view wanted);

// The readers of one present argument value; the error is the reason.
std::expected<std::string, std::string> read_text_argument(const core::Json& value);
// Integers only: 2.0 was written with a fraction and is a float to the reader.
std::expected<std::uint64_t, std::string> read_u64_argument(const core::Json& value);
// Bytes the page sent beside its arguments (a JSON byte value) or an array of integers 0 to 255.
std::expected<std::vector<std::uint8_t>, std::string> read_byte_list_argument(const core::Json& value);
std::expected<OrderMap, std::string> read_order_map_argument(const core::Json& value);
// "invalid type: {found}, expected struct {record}" unless `value` is an object or an array.
std::expected<void, std::string> check_record_shape(const core::Json& value, std::string_view record);
// "invalid type: {found}, expected a sequence" unless `value` is an array.
std::expected<void, std::string> check_list_shape(const core::Json& value);

// What decoding an argument found in the payload, before its value is read.
struct ArgumentLookup {
  // The value under the key; null when the key is absent.
  const core::Json* value = nullptr;
  // The whole reply when the payload cannot hold the key at all.
  std::optional<core::Fault> refusal;
};
// The key `key` of `command`'s payload: a raw-bytes payload has none and is refused; a
// JSON payload that is not an object has no keys.
ArgumentLookup look_up_argument(std::string_view command, std::string_view key, const CommandPayload& payload);
// "invalid args `{key}` for command `{command}`: {reason}", a fault with no code.
core::Fault invalid_argument_fault(std::string_view command, std::string_view key, std::string_view reason);
// "command {command} missing required key {key}".
std::string missing_key_text(std::string_view command, std::string_view key);

template <ArgumentValue T>
std::expected<T, std::string> read_argument_value(const core::Json& value) {
  using argument_detail::IsOptional;
  using argument_detail::IsVector;
  if constexpr (std::same_as<T, std::string>) {
    return read_text_argument(value);
  } else if constexpr (std::same_as<T, std::optional<std::string>>) {
    return read_text_argument(value);
  } else if constexpr (std::same_as<T, std::optional<std::uint64_t>>) {
    return read_u64_argument(value);
  } else if constexpr (std::same_as<T, std::vector<std::uint8_t>>) {
    return read_byte_list_argument(value);
  } else if constexpr (std::same_as<T, OrderMap>) {
    return read_order_map_argument(value);
  } else if constexpr (std::same_as<T, core::Json>) {
    return value;
  } else if constexpr (Record<T>) {
    if (auto shape = check_record_shape(value, ArgumentRecord<T>::kName); !shape) return std::unexpected(shape.error());
    return ArgumentRecord<T>::read(value);
  } else if constexpr (IsOptional<T>::value) {
    return read_argument_value<typename IsOptional<T>::Value>(value);
  } else {
    using Item = typename IsVector<T>::Value;
    if (auto shape = check_list_shape(value); !shape) return std::unexpected(shape.error());
    T list;
    for (const auto& item : value) {
      auto read = read_argument_value<Item>(item);
      if (!read) return std::unexpected(std::move(read.error()));
      list.push_back(std::move(*read));
    }
    return list;
  }
}

// Decodes the page-sent arguments of `command` from `payload` strictly in the order of
// the field table of Args; the first argument that fails ends the decoding. The fault is
// the whole reply: "invalid args `{key}` for command `{command}`: {reason}". Keys nobody
// reads are ignored.
template <CommandArguments Args>
core::Result<Args> decode_arguments(std::string_view command, const CommandPayload& payload) {
  Args decoded;
  std::optional<core::Fault> failure;
  auto read_one = [&](const auto& field) {
    if (failure) return;
    using T = std::remove_cvref_t<decltype(decoded.*field.member)>;
    constexpr bool optional = argument_spec_of<T>({}).optional();
    ArgumentLookup found = look_up_argument(command, field.key, payload);
    if (found.refusal) {
      failure = std::move(found.refusal);
      return;
    }
    if (!found.value || (optional && found.value->is_null())) {
      if (!optional) failure = invalid_argument_fault(command, field.key, missing_key_text(command, field.key));
      return;
    }
    auto value = read_argument_value<T>(*found.value);
    if (!value) {
      failure = invalid_argument_fault(command, field.key, value.error());
      return;
    }
    decoded.*field.member = std::move(*value);
  };
  std::apply([&](const auto&... field) { (read_one(field), ...); }, Args::kArguments);
  if (failure) return std::unexpected(std::move(*failure));
  return decoded;
}

}  // namespace qvl::app
