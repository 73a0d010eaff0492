#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::app {

inline constexpr std::uint64_t kDefaultWebDavIntervalMs = 300000;
// A save never stores a shorter interval, and the page never pushes more often.
inline constexpr std::uint64_t kMinWebDavIntervalMs = 30000;
inline constexpr std::string_view kEmptyWebDavUrl = "WebDAV 地址不能为空";

// The WebDAV backup's settings. `password` lives in the credential store only; in memory
// it is the stored text, or empty when nothing is stored.
struct WebDavConfig {
  bool enabled = false;
  std::string url;
  std::string username;
  std::string password;
  std::string remote_path = "/quorvel";
  std::uint64_t sync_interval_ms = kDefaultWebDavIntervalMs;
  bool accept_invalid_certs = false;

  bool operator==(const WebDavConfig&) const = default;
};

std::string_view default_remote_path();

// The record as a JSON object carries it: "enabled", "url", "username", "password",
// "remotePath", "syncIntervalMs", "acceptInvalidCerts", each optional (an absent one
// takes its default), unknown keys ignored, null or another JSON type refused,
// "syncIntervalMs" an integer from 0 to 2^64 - 1. `allow_array` also takes an array of at
// most seven values in field order (the page's argument form). The error is the reason.
std::expected<WebDavConfig, std::string> webdav_config_from_value(const core::Json& value, bool allow_array);

// The settings file's text read by the rules above (one object, only JSON white space
// around it), and whether it held a non-empty "password" of an older release, which is
// to move into the credential store. An empty one is dropped.
struct WebDavConfigFile {
  WebDavConfig config;
  bool password_in_file = false;
  // False for the defaults of a file that does not exist.
  bool exists = true;
};
std::expected<WebDavConfigFile, std::string> webdav_config_from_file_text(std::string_view text);

// The bytes of "webdav-config.json": the six settings but the password, two-space pretty
// JSON, no final line break. Fails when a text is not UTF-8.
std::expected<std::string, std::string> webdav_config_file_bytes(const WebDavConfig& config);

// The page's view of the settings: "enabled", "url", "username", "remotePath",
// "syncIntervalMs" and "acceptInvalidCerts" in that order, then "hasPassword", true
// exactly when the password is not empty (blanks count as set). The password itself never
// leaves the process.
core::OrderedJson webdav_config_view(const WebDavConfig& config);

// Trimmed, every "/" at the end removed; nothing else is checked.
// Fault: kEmptyWebDavUrl (no code) when nothing is left.
core::Result<std::string> normalize_webdav_url(std::string_view url);

// Trimmed ("/quorvel" when nothing is left), one "/" put in front when it has none, every
// "/" at the end removed: "/" and "///" give "", the base address itself.
std::string normalize_remote_path(std::string_view remote_path);

}  // namespace qvl::app
