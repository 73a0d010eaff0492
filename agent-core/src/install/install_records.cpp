/*
 * Parses the three install records from JSON text. Each parser reads one JSON value with
 * `read_json` and hands it to a reader for that record. The reader builds a table of member names,
 * each with a flag for whether the member must be present and a FieldRead closure that type-checks
 * the member and writes it into a local record. `read_record_fields` applies the table and returns
 * the first refusal as a message. A Pair's `server` member reuses the Bundle reader, so its errors
 * come back prefixed with that member's location.
 */
#include "install/install_records.h"

#include <limits>

#include "base/json_reader.h"
#include "base/record_fields.h"

namespace qvl::core {
namespace {


std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
  return std::unexpected("invalid type: " + json_type_name(value) + ", expected " +
                         std::string(expected));
}

// Puts the member's location in backquotes before the message: with `owner` and message m the
// result is "`owner`: m".
std::optional<std::string> field_error(const std::string& where, std::string message) {
  return "`" + where + "`: " + message;
}

FieldRead string_into(std::string& slot) {
  // The closure holds a reference to `slot`, so the record it writes into must outlive the field
  // table that carries the closure.
  return [&slot](const Json& v, const std::string& where) -> std::optional<std::string> {
    if (!v.is_string()) return field_error(where, invalid_type(v, "a string").error());
    slot = v.get<std::string>();
    return std::nullopt;
  };
}

// An integer in [0, max]. Integers and floats stay apart in the reader, so "1.0" arrives
// as a float and is refused here.
FieldRead unsigned_into(std::uint64_t& slot, std::uint64_t max, std::string_view expected) {
  return [&slot, max, expected](const Json& v, const std::string& where) -> std::optional<std::string> {
    // Non-negative integers take this path and are checked against the limit; for example,
    // 4294967296 for `owner` is over the u32 maximum and is refused.
    if (v.is_number_unsigned()) {
      auto value = v.get<std::uint64_t>();
      if (value > max) {
        return field_error(where, "invalid value: integer `" + std::to_string(value) + "`, expected " +
                                      std::string(expected));
      }
      slot = value;
      return std::nullopt;
    }
    if (v.is_number_integer()) {
      auto value = v.get<std::int64_t>();
      // A negative integer is refused with its value in the message, such as "integer `-1`,
      // expected u32".
      if (value >= 0) {
        slot = static_cast<std::uint64_t>(value);
        return std::nullopt;
      }
      return field_error(where, "invalid value: integer `" + std::to_string(value) + "`, expected " +
                                    std::string(expected));
    }
    return field_error(where, invalid_type(v, expected).error());
  };
}

// The install records are objects by names; only a Bundle may also be an array.
RecordForm object_form(std::string_view name) { return RecordForm{.name = name, .array = false}; }

template <class T, class FromJson>
std::expected<T, std::string> parse_record(std::string_view bytes, FromJson from_json) {
  auto value = read_json(bytes);
  if (!value) return std::unexpected(value.error());
  return from_json(*value);
}

std::expected<Pair, std::string> pair_from_json(const Json& value) {
  Pair pair;
  FieldRead server = [&pair](const Json& v, const std::string& where) -> std::optional<std::string> {
    // A null `server` is treated as absent and leaves the optional empty.
    if (v.is_null()) return std::nullopt;
    auto bundle = bundle_from_json(v);
    // A nested refusal gets this member's location in front of the Bundle reader's own message.
    if (!bundle) return field_error(where, bundle.error());
    pair.server = std::move(*bundle);
    return std::nullopt;
  };
  const RecordField fields[] = {
      {"app", true, string_into(pair.app)},
      {"mcp", true, string_into(pair.mcp)},
      {"server", false, server},
  };
  if (auto refused = read_record_fields(value, object_form("Pair"), fields)) return std::unexpected(*refused);
  return pair;
}

std::expected<Lease, std::string> lease_from_json(const Json& value) {
  std::uint64_t owner = 0;
  std::uint64_t started = 0;
  const RecordField fields[] = {
      {"owner", true, unsigned_into(owner, std::numeric_limits<std::uint32_t>::max(), "u32")},
      {"started", true, unsigned_into(started, std::numeric_limits<std::uint64_t>::max(), "u64")},
  };
  if (auto refused = read_record_fields(value, object_form("Lease"), fields)) return std::unexpected(*refused);
  return Lease{static_cast<std::uint32_t>(owner), started};
}

}  // namespace

std::expected<Bundle, std::string> bundle_from_json(const Json& value) {
  Bundle bundle;
  const RecordField fields[] = {
      {"version", true, string_into(bundle.version)},
      {"serverSha256", true, string_into(bundle.serverSha256)},
      {"appSha256", true, string_into(bundle.appSha256)},
      {"launcherSha256", true, string_into(bundle.launcherSha256)},
  };
  // The length bounds allow the array form, which must hold exactly the four texts in field order.
  const RecordForm form{.name = "Bundle", .min_length = 4, .max_length = 4};
  if (auto refused = read_record_fields(value, form, fields)) return std::unexpected(*refused);
  return bundle;
}

std::expected<Bundle, std::string> parse_bundle(std::string_view bytes) {
  return parse_record<Bundle>(bytes, bundle_from_json);
}

std::expected<Pair, std::string> parse_pair(std::string_view bytes) {
  return parse_record<Pair>(bytes, pair_from_json);
}

std::expected<Lease, std::string> parse_lease(std::string_view bytes) {
  return parse_record<Lease>(bytes, lease_from_json);
}

}  // namespace qvl::core
