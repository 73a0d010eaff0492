#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qvl::core {

// The install records, relative to the install folder. The update installer is their
// only writer and replaces each file whole; everyone else only reads them.
inline constexpr std::string_view kLeaseFile = ".qvl-update.json";
inline constexpr std::string_view kLeaseLockFile = ".qvl-update.lock";
inline constexpr std::string_view kLeaseTempFile = ".qvl-update.tmp";
inline constexpr std::string_view kPairFile = ".qvl-pair.json";
inline constexpr std::string_view kPairTempFile = ".qvl-pair.tmp";
inline constexpr std::string_view kCurrentBundleFile = "mcp/current.json";
inline constexpr std::string_view kPreviousBundleFile = "mcp/previous.json";

// One accepted tool-server version. `version` is also the name of its folder under
// "mcp" and must pass `is_valid_version_name` before it is used in a path; the hashes
// are `sha256_hex` of that version's tool server, of the desktop program and of the
// launcher that belong to it. Equal when all four texts are byte-equal.
struct Bundle {
  std::string version;
  std::string serverSha256;
  std::string appSha256;
  std::string launcherSha256;

  bool operator==(const Bundle&) const = default;
};

// The expected install: the hashes of the desktop program and of the file at the
// launcher's path, and the tool-server version that belongs to them, if any.
struct Pair {
  std::string app;
  std::string mcp;
  std::optional<Bundle> server;

  bool operator==(const Pair&) const = default;
};

// An update in progress: the installer's process id and its start time (clock ticks
// since boot, as /proc reports it). Active only while that process runs with that start time.
struct Lease {
  std::uint32_t owner = 0;
  std::uint64_t started = 0;

  bool operator==(const Lease&) const = default;
};

// Readers of the record files. The text must be one JSON value (white space around it,
// nothing else after it) read by the strict reader, so a key given twice anywhere is
// refused. Unknown members are ignored; a missing member, or one of the wrong type, is
// refused. Integers must be written as integers in range ("1.0", "1e3", "-1" and a
// value past the field's width are refused). The error is the reader's message.
//
// A Bundle is an object with the four texts, or an array of exactly the four texts in
// field order. A Pair is an object whose `server`, when present and not null, is a
// Bundle. A Lease is an object.
std::expected<Bundle, std::string> parse_bundle(std::string_view bytes);
std::expected<Pair, std::string> parse_pair(std::string_view bytes);
std::expected<Lease, std::string> parse_lease(std::string_view bytes);

// The same rules on a value already read (the launcher reads the pair file as a general
// value and takes its "server" member as a Bundle).
std::expected<Bundle, std::string> bundle_from_json(const Json& value);

}  // namespace qvl::core
