/*
 * Binds the WebDAV settings to the generic SecretSettingsStore and gives the page, the push and
 * the connection test their entry points on it. kWebDavSettings tells the store the file name, the
 * credential kind and label, which member is the secret, and how to parse and write the file,
 * reusing webdav_config.cpp's functions. Saves and the connection test both pass form input
 * through webdav_config_from_form, so a tested setting is shaped as a save would store it.
 */
#include "webdav/webdav_config_store.h"

#include <algorithm>

#include "base/unicode_text.h"

namespace qvl::app {
namespace {

std::expected<StoredSettings<WebDavConfig>, std::string> from_file_text(std::string_view text) {
  auto file = webdav_config_from_file_text(text);
  if (!file) return std::unexpected(std::move(file.error()));
  // Only the record and the password flag are handed on; the file's exists flag is not part of
  // StoredSettings here.
  return StoredSettings<WebDavConfig>{std::move(file->config), file->password_in_file};
}

// The secret member pointer tells the store which field to keep out of the file and in the
// credential store under credential_kind. defaults supplies the record used when no file exists.
const SecretSettingsKind<WebDavConfig> kWebDavSettings{
    .file_name = "webdav-config.json",
    .subject = "WebDAV 配置",
    .credential_kind = kWebDavPasswordCredentialKind,
    .credential_label = "Quorvel WebDAV Password",
    .secret = &WebDavConfig::password,
    .defaults = [] { return WebDavConfig{}; },
    .from_file_text = from_file_text,
    .file_bytes = webdav_config_file_bytes,
};

}  // namespace

std::shared_ptr<WebDavConfigStore> new_webdav_config_store(SettingsFolder folder, FolderCredentials credentials) {
  return std::make_shared<WebDavConfigStore>(kWebDavSettings, std::move(folder), std::move(credentials));
}

core::Result<WebDavConfig> read_webdav_config(WebDavConfigStore& store) { return store.read(); }

core::Result<core::OrderedJson> load_webdav_config(WebDavConfigStore& store) {
  auto config = store.read();
  if (!config) return std::unexpected(config.error());
  return webdav_config_view(*config);
}

WebDavConfig webdav_config_from_form(const WebDavConfig& given, std::string kept_password) {
  WebDavConfig config;
  config.enabled = given.enabled;
  config.accept_invalid_certs = given.accept_invalid_certs;
  config.url = std::string(core::trim_unicode_whitespace(given.url));
  config.username = std::string(core::trim_unicode_whitespace(given.username));
  config.remote_path = normalize_remote_path(given.remote_path);
  // Raises the interval but never lowers it: 5000 becomes 30000, and 600000 stays 600000.
  config.sync_interval_ms = std::max(given.sync_interval_ms, kMinWebDavIntervalMs);
  // The password is taken as typed, without trimming, so a password of spaces counts as given and
  // replaces the kept one.
  config.password = given.password.empty() ? std::move(kept_password) : given.password;
  return config;
}

core::Result<std::string> stored_webdav_password(WebDavConfigStore& store) {
  auto current = store.read();
  if (!current) return std::unexpected(current.error());
  return std::move(current->password);
}

core::Result<core::OrderedJson> save_webdav_config(WebDavConfigStore& store, const WebDavConfig& given) {
  // The kept password passed here is empty, so an empty form password reaches the store empty. Per
  // the header's rule, the store then keeps the stored one, which is why the view below asks the
  // store.
  auto stored = store.save(webdav_config_from_form(given, std::string()));
  if (!stored) return std::unexpected(stored.error());
  // The answer is what was just written. Whether a password is kept is asked of the store
  // only when this save gave none; a store that cannot answer holds none that could be used.
  core::OrderedJson view = webdav_config_view(*stored);
  if (stored->password.empty()) view["hasPassword"] = store.holds_secret();
  return view;
}

core::Result<void> clear_webdav_password(WebDavConfigStore& store) { return store.clear_secret(); }

}  // namespace qvl::app
