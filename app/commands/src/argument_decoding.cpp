/*
 * Turns the page's JSON payload into the typed values a command body reads, one argument at a
 * time, in the order its table row lists them. decode_arguments finds each key and gives an absent
 * or null optional argument its empty value. Everything else goes to convert, which picks a reader
 * by ArgumentKind; record kinds go through the RecordReaders map under the record's name. Each
 * reader fails with a short reason from invalid_type or invalid_value, and decode_arguments wraps
 * the first such reason with the key and command name and stops.
 */
#include "argument_decoding.h"

#include <fmt/format.h>

#include "base/json_writer.h"

namespace qvl::app {
namespace {

using core::Json;
using Reason = std::expected<ArgumentValue, std::string>;

// Used when the JSON type is right but the value is out of range. For example, -1 read as u64
// gives "invalid value: integer `-1`, expected u64".
std::string invalid_value(const Json& found, std::string_view wanted) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), wanted);
}

// The string is taken unchanged; a number or null is a type error, not converted.
Reason read_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Integers only: 2.0 was written with a fraction and is a float to the reader.
Reason read_u64(const Json& value) {
  // The unsigned test comes first because values above the signed 64-bit maximum only fit the
  // unsigned read. The result is wrapped in an engaged optional because that is the alternative
  // kOptionalU64 stores.
  if (value.is_number_unsigned()) return std::optional<std::uint64_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // A negative integer has the right type but the wrong range, so it is reported as an invalid
    // value rather than an invalid type.
    if (n < 0) return std::unexpected(invalid_value(value, "u64"));
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
  }
  return std::unexpected(invalid_type(value, "u64"));
}

// Stops at the first bad element. For [1,256] the reason is "invalid value: integer `256`,
// expected u8", and [1.5] fails as an invalid type.
Reason read_bytes(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_number_integer()) return std::unexpected(invalid_type(item, "u8"));
    // A negative integer is not unsigned, so it lands here as out of range.
    bool in_range = item.is_number_unsigned() ? item.get<std::uint64_t>() <= 255 : false;
    if (!in_range) return std::unexpected(invalid_value(item, "u8"));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

// Each key's value must be an array of strings. One non-array value or one non-string name fails
// the whole map, and names keep their order and duplicates.
Reason read_order_map(const Json& value) {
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

std::expected<std::any, std::string> read_one_record(const Json& value, std::string_view record,
                                                     const RecordReaders& readers) {
  // The shape is checked before the reader lookup. A string sent for a record with no reader
  // therefore reports "invalid type: ..., expected struct X" rather than "cannot be read".
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected(invalid_type(value, fmt::format("struct {}", record)));
  }
  auto reader = readers.find(record);
  if (reader == readers.end()) return std::unexpected(fmt::format("struct {} cannot be read", record));
  return reader->second(value);
}

Reason read_record(const Json& value, std::string_view record, const RecordReaders& readers) {
  auto read = read_one_record(value, record, readers);
  if (!read) return std::unexpected(read.error());
  return std::move(*read);
}

// Each item goes through the same shape check and reader, and the first failing item ends the
// list; an empty array gives an empty list.
Reason read_record_list(const Json& value, std::string_view record, const RecordReaders& readers) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::any> list;
  for (const auto& item : value) {
    auto read = read_one_record(item, record, readers);
    if (!read) return std::unexpected(read.error());
    list.push_back(std::move(*read));
  }
  return list;
}

Reason convert(const ArgumentSpec& spec, const Json& value, const RecordReaders& readers) {
  switch (spec.kind) {
    case ArgumentKind::kText: return read_text(value);
    // The value is read as text, then rewrapped as optional<string>, so the stored alternative
    // differs from kText's plain string.
    case ArgumentKind::kOptionalText: {
      auto text = read_text(value);
      // The error alone: clang cannot decide whether the record (std::any) alternative
      // could be made from the whole result, and refuses to copy it.
      if (!text) return std::unexpected(std::move(text.error()));
      return std::optional<std::string>(std::move(std::get<std::string>(*text)));
    }
    case ArgumentKind::kOptionalU64: return read_u64(value);
    case ArgumentKind::kByteList: return read_bytes(value);
    case ArgumentKind::kOrderMap: return read_order_map(value);
    // The value is returned as it stands, null included.
    case ArgumentKind::kAnyJson: return value;
    case ArgumentKind::kRecord:
    // A present optional record reads exactly like a required one; its empty std::any comes only
    // from nothing.
    case ArgumentKind::kOptionalRecord: return read_record(value, spec.record, readers);
    case ArgumentKind::kRecordList: return read_record_list(value, spec.record, readers);
  }
  // Reached only for an ArgumentKind value outside the listed cases.
  return std::unexpected(std::string("unknown argument kind"));
}

// kAnyJson and kRecordList are not optional. A missing key fails for both, while a null goes on to
// convert, where kAnyJson accepts it and kRecordList refuses it.
bool is_optional(ArgumentKind kind) {
  return kind == ArgumentKind::kOptionalText || kind == ArgumentKind::kOptionalU64 ||
         kind == ArgumentKind::kOptionalRecord;
}

// Called only for kinds is_optional accepts, so kOptionalText is the one that reaches the last
// line.
ArgumentValue nothing(ArgumentKind kind) {
  if (kind == ArgumentKind::kOptionalU64) return std::optional<std::uint64_t>();
  if (kind == ArgumentKind::kOptionalRecord) return std::any();
  return std::optional<std::string>();
}

}  // namespace

// Strings go through compact_json, so they appear quoted and escaped, for example string "a".
// Numbers print as dump writes them.
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", core::compact_json(value));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& found, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), wanted);
}

std::expected<DecodedArguments, std::string> decode_arguments(const CommandSpec& spec,
                                                              const CommandPayload& payload,
                                                              const RecordReaders& readers) {
  // A payload that is JSON but not an object is looked up in this empty object instead. Required
  // keys then report as missing, and optional ones decode as none.
  static const Json kNoKeys = Json::object();
  DecodedArguments decoded;
  for (const auto& argument : spec.arguments) {
    auto fail = [&](std::string_view reason) {
      return std::unexpected(
          fmt::format("invalid args `{}` for command `{}`: {}", argument.key, spec.name, reason));
    };
    // A bytes payload fails at the first argument; a command with no arguments never enters the
    // loop and decodes fine.
    if (std::holds_alternative<RawBytes>(payload)) {
      return fail(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                              spec.name, argument.key));
    }
    const Json& object = std::get<Json>(payload).is_object() ? std::get<Json>(payload) : kNoKeys;
    auto found = object.find(argument.key);
    // A null for a required kind is not treated as missing. It reaches convert, so read_file with
    // a null path gives "invalid args `path` for command `read_file`: invalid type: null, expected
    // a string".
    if (found == object.end() || (found->is_null() && is_optional(argument.kind))) {
      if (is_optional(argument.kind)) {
        decoded.push(nothing(argument.kind));
        continue;
      }
      return fail(fmt::format("command {} missing required key {}", spec.name, argument.key));
    }
    auto value = convert(argument, *found, readers);
    if (!value) return fail(value.error());
    // Values are pushed in table order, so a value's index in DecodedArguments is its position in
    // spec.arguments, which guard_argument relies on.
    decoded.push(std::move(*value));
  }
  return decoded;
}

}  // namespace qvl::app
