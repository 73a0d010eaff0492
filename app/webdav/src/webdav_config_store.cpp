#include "webdav_config_store.h"

#include <algorithm>

#include "base/unicode_text.h"
#include "credential_store.h"
#include "settings_file.h"
#include "vault/write_atomic.h"

namespace qvl::app {
namespace {

std::expected<std::string, std::string> stored_password(const std::string& config_dir) {
  auto password = sys::load_credential({kWebDavPasswordCredentialKind, config_dir});
  if (!password) return std::unexpected("读取 WebDAV 配置失败: " + password.error());
  return password->value_or(std::string());
}

// The file's settings and, only when it holds one, an old release's password; the
// credential store is not asked. A missing file gives the defaults.
std::expected<WebDavConfigFile, std::string> read_file_locked() {
  auto path = webdav_config_path();
  if (!path) return std::unexpected(path.error());
  auto text = read_settings_text(*path, "读取 WebDAV 配置失败");
  if (!text) return std::unexpected(text.error());
  if (!*text) return WebDavConfigFile{WebDavConfig{}, false, false};
  auto file = webdav_config_from_file_text(**text);
  if (!file) return std::unexpected("解析 WebDAV 配置失败: " + file.error());
  return std::move(*file);
}

// A stored password is only ever replaced here; an empty one leaves the credential store
// alone, so no save (nor a move of an old password) can delete what is stored there.
std::expected<void, std::string> write_locked(const WebDavConfig& config) {
  auto path = webdav_config_path();
  if (!path) return std::unexpected(path.error());
  auto dir = config_dir_text();
  if (!dir) return std::unexpected(dir.error());
  auto bytes = webdav_config_file_bytes(config);
  if (!bytes) return std::unexpected("序列化 WebDAV 配置失败: " + bytes.error());
  if (!config.password.empty()) {
    auto stored = sys::save_credential({kWebDavPasswordCredentialKind, *dir}, config.password, "Quorvel WebDAV Password");
    if (!stored) return std::unexpected("写入 WebDAV 配置失败: " + stored.error());
  }
  auto written = core::write_atomic(*path, *bytes, core::FileMode::kPrivate);
  if (!written) return std::unexpected("写入 WebDAV 配置失败: " + written.error().message);
  return {};
}

std::expected<WebDavConfig, std::string> read_locked() {
  auto dir = config_dir_text();
  if (!dir) return std::unexpected(dir.error());
  auto file = read_file_locked();
  if (!file) return std::unexpected(file.error());
  WebDavConfig config = std::move(file->config);
  if (file->password_in_file) {
    (void)write_locked(config);
    return config;
  }
  auto password = stored_password(*dir);
  if (!password) {
    // No settings file and a store that cannot answer: no password could be used anyway,
    // and a machine without a Secret Service reads the defaults rather than failing at
    // every start-up.
    if (!file->exists) return config;
    return std::unexpected(password.error());
  }
  config.password = std::move(*password);
  return config;
}

}  // namespace

std::mutex& webdav_files_lock() {
  static std::mutex lock;
  return lock;
}

std::expected<std::filesystem::path, std::string> webdav_config_path() {
  return settings_file_path("webdav-config.json");
}

std::expected<WebDavConfig, std::string> read_webdav_config() {
  std::lock_guard hold(webdav_files_lock());
  return read_locked();
}

std::expected<void, std::string> write_webdav_config(const WebDavConfig& config) {
  std::lock_guard hold(webdav_files_lock());
  return write_locked(config);
}

std::expected<core::OrderedJson, std::string> load_webdav_config() {
  auto config = read_webdav_config();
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
  config.sync_interval_ms = std::max(given.sync_interval_ms, kMinWebDavIntervalMs);
  config.password = given.password.empty() ? std::move(kept_password) : given.password;
  return config;
}

std::expected<std::string, std::string> stored_webdav_password() {
  std::lock_guard hold(webdav_files_lock());
  auto current = read_locked();
  if (!current) return std::unexpected(current.error());
  return std::move(current->password);
}

std::expected<core::OrderedJson, std::string> save_webdav_config(const WebDavConfig& given) {
  std::lock_guard hold(webdav_files_lock());
  auto dir = config_dir_text();
  if (!dir) return std::unexpected(dir.error());
  // Only the file is read: an empty password keeps whatever the credential store holds
  // without asking it, so a save needs the store only to store a new password.
  auto current = read_file_locked();
  if (!current) return std::unexpected(current.error());
  WebDavConfig stored = webdav_config_from_form(given, current->config.password);
  if (auto written = write_locked(stored); !written) return std::unexpected(written.error());
  // The answer is what was just written. Whether a password is kept is asked of the store
  // only when this save gave none; a store that cannot answer holds none that could be used.
  if (stored.password.empty()) stored.password = stored_password(*dir).value_or(std::string());
  return webdav_config_view(stored);
}

std::expected<void, std::string> clear_webdav_password() {
  std::lock_guard hold(webdav_files_lock());
  auto current = read_file_locked();
  if (!current) return std::unexpected(current.error());
  auto dir = config_dir_text();
  if (!dir) return std::unexpected(dir.error());
  if (auto cleared = sys::clear_credential({kWebDavPasswordCredentialKind, *dir}); !cleared) {
    return std::unexpected("写入 WebDAV 配置失败: " + cleared.error());
  }
  current->config.password.clear();
  return write_locked(current->config);
}

}  // namespace qvl::app
