/*
 * Converts WebDAV settings between JSON and WebDavConfig, and normalises addresses and remote
 * folders. webdav_config_from_value reads either an object by key or, when allowed, an array by
 * position, both through read_fields. webdav_config_from_file_text reads the settings file and
 * notes whether it held a password. webdav_config_file_bytes writes the file's text without the
 * password, while webdav_config_record_text writes every field including it.
 */
#include "webdav_config.h"

#include <fmt/format.h>

#include <array>

#include "argument_decoding.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "record_values.h"

namespace qvl::app {
namespace {

using core::Json;

// Matches the number of indices read_fields uses and the longest positional array accepted; a new
// field changes both.
constexpr std::size_t kFieldCount = 7;

std::expected<void, std::string> read_bool(const Json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

std::expected<void, std::string> read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

// The fields in declaration order; a null pointer is an absent value.
std::expected<WebDavConfig, std::string> read_fields(const std::array<const Json*, kFieldCount>& fields) {
  WebDavConfig config;
  std::expected<void, std::string> read;
  // An absent field keeps WebDavConfig's default. The first value of the wrong type ends the read
  // with its message.
  if (fields[0] && !(read = read_bool(*fields[0], config.enabled))) return std::unexpected(read.error());
  if (fields[1] && !(read = read_text(*fields[1], config.url))) return std::unexpected(read.error());
  if (fields[2] && !(read = read_text(*fields[2], config.username))) return std::unexpected(read.error());
  if (fields[3] && !(read = read_text(*fields[3], config.password))) return std::unexpected(read.error());
  if (fields[4] && !(read = read_text(*fields[4], config.remote_path))) return std::unexpected(read.error());
  if (fields[5]) {
    // No minimum is applied here; webdav_config_from_form raises the interval to
    // kMinWebDavIntervalMs when settings are saved.
    auto interval = u64_from_value(*fields[5]);
    if (!interval) return std::unexpected(interval.error());
    config.sync_interval_ms = *interval;
  }
  if (fields[6] && !(read = read_bool(*fields[6], config.accept_invalid_certs))) return std::unexpected(read.error());
  return config;
}

void trim_slashes_at_end(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

// The remote folder used when the form leaves it blank.
std::string_view default_remote_path() { return "/quorvel"; }

std::expected<WebDavConfig, std::string> webdav_config_from_value(const Json& value, bool allow_array) {
  if (value.is_object()) {
    return read_fields({find_member(value, "enabled"), find_member(value, "url"), find_member(value, "username"),
                        find_member(value, "password"), find_member(value, "remotePath"),
                        find_member(value, "syncIntervalMs"), find_member(value, "acceptInvalidCerts")});
  }
  if (allow_array && value.is_array()) {
    if (value.size() > kFieldCount) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct WebDavConfig with at most 7 elements", value.size()));
    }
    std::array<const Json*, kFieldCount> fields{};
    for (std::size_t i = 0; i < value.size(); ++i) fields[i] = &value[i];
    return read_fields(fields);
  }
  return std::unexpected(invalid_type(value, "struct WebDavConfig"));
}

std::expected<WebDavConfigFile, std::string> webdav_config_from_file_text(std::string_view text) {
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  // The file is read only in its object form, never as a positional array.
  auto config = webdav_config_from_value(*value, false);
  if (!config) return std::unexpected(config.error());
  WebDavConfigFile file{std::move(*config), false};
  // An empty password in the file counts as none, so only a non-empty one makes the store move it
  // to the credential store.
  file.password_in_file = !file.config.password.empty();
  return file;
}

std::expected<std::string, std::string> webdav_config_file_bytes(const WebDavConfig& config) {
  // The password is not written to the file, so only these three texts are checked before they
  // enter the JSON.
  for (const std::string* text : {&config.url, &config.username, &config.remote_path}) {
    if (!core::is_valid_utf8(*text)) return std::unexpected(std::string("文本不是有效的 UTF-8"));
  }
  core::OrderedJson value = core::OrderedJson::object();
  value["enabled"] = config.enabled;
  value["url"] = config.url;
  value["username"] = config.username;
  value["remotePath"] = config.remote_path;
  value["syncIntervalMs"] = config.sync_interval_ms;
  value["acceptInvalidCerts"] = config.accept_invalid_certs;
  return core::pretty_json(value);
}

// Unlike the file's bytes, this text carries the password, is compact rather than pretty, and
// makes no UTF-8 check.
std::string webdav_config_record_text(const WebDavConfig& config) {
  core::OrderedJson value = core::OrderedJson::object();
  value["enabled"] = config.enabled;
  value["url"] = config.url;
  value["username"] = config.username;
  value["password"] = config.password;
  value["remotePath"] = config.remote_path;
  value["syncIntervalMs"] = config.sync_interval_ms;
  value["acceptInvalidCerts"] = config.accept_invalid_certs;
  return core::compact_json(value);
}

std::expected<std::string, std::string> normalize_webdav_url(std::string_view url) {
  std::string base(core::trim_unicode_whitespace(url));
  trim_slashes_at_end(base);
  if (base.empty()) return std::unexpected(std::string(kEmptyWebDavUrl));
  return base;
}

// "" gives "/quorvel", " notes/ " gives "/notes", and "/" gives an empty string, because the slash
// trimming runs after the leading '/' is ensured.
std::string normalize_remote_path(std::string_view remote_path) {
  std::string path(core::trim_unicode_whitespace(remote_path));
  if (path.empty()) return std::string(default_remote_path());
  if (path.front() != '/') path.insert(path.begin(), '/');
  trim_slashes_at_end(path);
  return path;
}

}  // namespace qvl::app
