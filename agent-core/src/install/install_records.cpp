#include "install/install_records.h"

#include <array>
#include <limits>

#include "base/json_reader.h"

namespace qvl::core {
namespace {


std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
  return std::unexpected("invalid type: " + json_type_name(value) + ", expected " +
                         std::string(expected));
}

std::unexpected<std::string> missing_field(std::string_view key) {
  return std::unexpected("missing field `" + std::string(key) + "`");
}

std::expected<std::string, std::string> string_field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return missing_field(key);
  if (!it->is_string()) {
    return std::unexpected("`" + std::string(key) + "`: " + invalid_type(*it, "a string").error());
  }
  return it->get<std::string>();
}

// An integer in [0, max]. Integers and floats stay apart in the reader, so "1.0" arrives
// as a float and is refused here.
std::expected<std::uint64_t, std::string> unsigned_field(const Json& object, std::string_view key,
                                                         std::uint64_t max,
                                                         std::string_view expected) {
  auto it = object.find(key);
  if (it == object.end()) return missing_field(key);
  std::string prefix = "`" + std::string(key) + "`: ";
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > max) {
      return std::unexpected(prefix + "invalid value: integer `" + std::to_string(value) +
                             "`, expected " + std::string(expected));
    }
    return value;
  }
  if (it->is_number_integer()) {
    auto value = it->get<std::int64_t>();
    if (value >= 0) return static_cast<std::uint64_t>(value);
    return std::unexpected(prefix + "invalid value: integer `" + std::to_string(value) +
                           "`, expected " + std::string(expected));
  }
  return std::unexpected(prefix + invalid_type(*it, expected).error());
}

template <class T, class FromJson>
std::expected<T, std::string> parse_record(std::string_view bytes, FromJson from_json) {
  auto value = read_json(bytes);
  if (!value) return std::unexpected(value.error());
  return from_json(*value);
}

std::expected<Pair, std::string> pair_from_json(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct Pair");
  Pair pair;
  auto app = string_field(value, "app");
  if (!app) return std::unexpected(app.error());
  auto mcp = string_field(value, "mcp");
  if (!mcp) return std::unexpected(mcp.error());
  pair.app = std::move(*app);
  pair.mcp = std::move(*mcp);
  if (auto it = value.find("server"); it != value.end() && !it->is_null()) {
    auto server = bundle_from_json(*it);
    if (!server) return std::unexpected("`server`: " + server.error());
    pair.server = std::move(*server);
  }
  return pair;
}

std::expected<Lease, std::string> lease_from_json(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct Lease");
  auto owner = unsigned_field(value, "owner", std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!owner) return std::unexpected(owner.error());
  auto started =
      unsigned_field(value, "started", std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!started) return std::unexpected(started.error());
  return Lease{static_cast<std::uint32_t>(*owner), *started};
}

}  // namespace

std::expected<Bundle, std::string> bundle_from_json(const Json& value) {
  static constexpr std::array<std::string_view, 4> kKeys{"version", "serverSha256", "appSha256",
                                                         "launcherSha256"};
  std::array<std::string, 4> fields;
  if (value.is_array()) {
    if (value.size() != kKeys.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct Bundle with 4 elements");
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (!value[i].is_string()) {
        return std::unexpected("`" + std::string(kKeys[i]) +
                               "`: " + invalid_type(value[i], "a string").error());
      }
      fields[i] = value[i].get<std::string>();
    }
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto field = string_field(value, kKeys[i]);
      if (!field) return std::unexpected(field.error());
      fields[i] = std::move(*field);
    }
  } else {
    return invalid_type(value, "struct Bundle");
  }
  return Bundle{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                std::move(fields[3])};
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
