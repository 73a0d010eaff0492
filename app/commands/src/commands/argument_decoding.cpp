/*
 * Provides the single-kind readers for command arguments, the shape checks that come before record
 * readers, and the texts and faults that report a failed argument. look_up_argument finds one key
 * in a payload. Each reader turns a found value of its kind into a typed value or a reason such as
 * "invalid type: null, expected a string". invalid_argument_fault files such a reason under the
 * key and command it belongs to.
 */
#include "commands/argument_decoding.h"

#include <fmt/format.h>

#include "base/json_writer.h"

namespace qvl::app {
namespace {

using core::Json;

// For a value of the right JSON type but the wrong range, for example "invalid value: integer
// `-1`, expected u64".
std::string invalid_value(const Json& found, std::string_view wanted) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), wanted);
}

}  // namespace

// A JSON string is returned as it stands; any other type is a type error.
std::expected<std::string, std::string> read_text_argument(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Unsigned values are read first so that those above the signed 64-bit maximum still fit. A
// negative integer is an invalid value, while a float such as 2.0 is an invalid type.
std::expected<std::uint64_t, std::string> read_u64_argument(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0) return std::unexpected(invalid_value(value, "u64"));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type(value, "u64"));
}

std::expected<std::vector<std::uint8_t>, std::string> read_byte_list_argument(const Json& value) {
  // A binary JSON value already holds bytes, so it is returned whole without per-element checks.
  if (value.is_binary()) return value.get_binary();
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_number_integer()) return std::unexpected(invalid_type(item, "u8"));
    // A negative integer is not unsigned, so it counts as out of range, as does anything above
    // 255.
    bool in_range = item.is_number_unsigned() ? item.get<std::uint64_t>() <= 255 : false;
    if (!in_range) return std::unexpected(invalid_value(item, "u8"));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

std::expected<OrderMap, std::string> read_order_map_argument(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  OrderMap map;
  for (const auto& [key, names] : value.items()) {
    if (!names.is_array()) return std::unexpected(invalid_type(names, "a sequence"));
    std::vector<std::string> list;
    for (const auto& name : names) {
      if (!name.is_string()) return std::unexpected(invalid_type(name, "a string"));
      list.push_back(name.get<std::string>());
    }
    map.emplace(key, std::move(list));
  }
  return map;
}

// Checks only the outer shape, object or array; the record's fields are left to its reader.
std::expected<void, std::string> check_record_shape(const Json& value, std::string_view record) {
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected(invalid_type(value, fmt::format("struct {}", record)));
  }
  return {};
}

std::expected<void, std::string> check_list_shape(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  return {};
}

// Binary values are named "byte array", and strings are shown quoted and escaped through
// compact_json.
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string:
      return fmt::format("string {}", core::compact_json(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& found, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), wanted);
}

// The context names the key and command, and the reader's reason is carried beneath it.
core::Fault invalid_argument_fault(std::string_view command, std::string_view key, std::string_view reason) {
  return core::context_fault(fmt::format("invalid args `{}` for command `{}`", key, command), reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

// There are three outcomes. A bytes payload gives no value together with a fault. A JSON payload
// that is not an object gives an empty lookup, so every key reads as absent. Otherwise the result
// points at the key's value, or is null when the key is missing.
ArgumentLookup look_up_argument(std::string_view command, std::string_view key, const CommandPayload& payload) {
  if (std::holds_alternative<RawBytes>(payload)) {
    return {nullptr, invalid_argument_fault(
                         command, key,
                         fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                     command, key))};
  }
  const Json& object = std::get<Json>(payload);
  if (!object.is_object()) return {};
  auto found = object.find(key);
  // A key present with a null value still yields a pointer to that null, leaving the null handling
  // to the caller. The pointer refers into the payload and is valid only as long as the payload
  // is.
  return {found == object.end() ? nullptr : &*found, std::nullopt};
}

}  // namespace qvl::app
