/*
 * Converts WebDAV settings between JSON and the WebDavConfig record. It also normalises the
 * address and remote folder from which the push and the connection test build URLs. Reading goes
 * through the generic record reader, driven by the RecordLayout below. The file bytes and the
 * page's view both start from settings_without_password, so the password reaches neither. Both
 * normalisers trim Unicode white space before they touch slashes.
 */
#include "webdav/webdav_config.h"

#include <fmt/format.h>

#include <array>

#include "commands/argument_decoding.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "commands/record_reader.h"

namespace qvl::app {

// The field order here is also the order of the positional array form, so reordering fields
// changes what an array argument means. The JSON keys are camelCase even where the members are
// not.
template <>
struct RecordLayout<WebDavConfig> {
  static constexpr RecordShape kShape{"WebDavConfig", 0, 7};
  static constexpr auto kFields = std::tuple{field("enabled", &WebDavConfig::enabled),
                                             field("url", &WebDavConfig::url),
                                             field("username", &WebDavConfig::username),
                                             field("password", &WebDavConfig::password),
                                             field("remotePath", &WebDavConfig::remote_path),
                                             field("syncIntervalMs", &WebDavConfig::sync_interval_ms),
                                             field("acceptInvalidCerts", &WebDavConfig::accept_invalid_certs)};
};

namespace {

using core::Json;

// Removes every trailing slash, not just one: "a//" becomes "a", and "/" becomes empty.
void trim_slashes_at_end(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

std::string_view default_remote_path() { return "/quorvel"; }

std::expected<WebDavConfig, std::string> webdav_config_from_value(const Json& value, bool allow_array) {
  return read_record<WebDavConfig>(value, allow_array);
}

std::expected<WebDavConfigFile, std::string> webdav_config_from_file_text(std::string_view text) {
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  auto config = webdav_config_from_value(*value, false);
  if (!config) return std::unexpected(config.error());
  // exists keeps its default of true, since this text came from a real file.
  WebDavConfigFile file{std::move(*config), false};
  // An empty "password" in the file counts as none, so nothing is moved to the credential store
  // for it.
  file.password_in_file = !file.config.password.empty();
  return file;
}

namespace {

// The settings as the file keeps them and the page sees them: never the password.
core::OrderedJson settings_without_password(const WebDavConfig& config) {
  core::OrderedJson value = core::OrderedJson::object();
  value["enabled"] = config.enabled;
  value["url"] = config.url;
  value["username"] = config.username;
  value["remotePath"] = config.remote_path;
  value["syncIntervalMs"] = config.sync_interval_ms;
  value["acceptInvalidCerts"] = config.accept_invalid_certs;
  return value;
}

}  // namespace

std::expected<std::string, std::string> webdav_config_file_bytes(const WebDavConfig& config) {
  // The password is not checked, because it is never written to the file.
  for (const std::string* text : {&config.url, &config.username, &config.remote_path}) {
    if (!core::is_valid_utf8(*text)) return std::unexpected(std::string("文本不是有效的 UTF-8"));
  }
  return core::pretty_json(settings_without_password(config));
}

core::OrderedJson webdav_config_view(const WebDavConfig& config) {
  core::OrderedJson value = settings_without_password(config);
  // Tested on the untrimmed password, so a password of only spaces still reports true.
  value["hasPassword"] = !config.password.empty();
  return value;
}

core::Result<std::string> normalize_webdav_url(std::string_view url) {
  std::string base(core::trim_unicode_whitespace(url));
  trim_slashes_at_end(base);
  // The check comes after both the trim and the slash removal. For example, "  //  " trims to
  // "//", loses both slashes and is refused.
  if (base.empty()) return core::refuse(kEmptyWebDavUrl);
  return base;
}

std::string normalize_remote_path(std::string_view remote_path) {
  std::string path(core::trim_unicode_whitespace(remote_path));
  if (path.empty()) return std::string(default_remote_path());
  // For example, " dav/notes/ " trims to "dav/notes", gains a leading slash and loses the trailing
  // one, giving "/dav/notes".
  if (path.front() != '/') path.insert(path.begin(), '/');
  trim_slashes_at_end(path);
  return path;
}

}  // namespace qvl::app
