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

std::expected<void, std::string> write_locked(const WebDavConfig& config) {
  auto path = webdav_config_path();
  if (!path) return std::unexpected(path.error());
  auto dir = config_dir_text();
  if (!dir) return std::unexpected(dir.error());
  auto bytes = webdav_config_file_bytes(config);
  if (!bytes) return std::unexpected("序列化 WebDAV 配置失败: " + bytes.error());
  sys::CredentialEntry entry{kWebDavPasswordCredentialKind, *dir};
  auto stored = config.password.empty() ? sys::clear_credential(entry)
                                        : sys::save_credential(entry, config.password, "Quorvel WebDAV Password");
  if (!stored) return std::unexpected("写入 WebDAV 配置失败: " + stored.error());
  auto written = core::write_atomic(*path, *bytes, core::FileMode::kPrivate);
  if (!written) return std::unexpected("写入 WebDAV 配置失败: " + written.error().message);
  return {};
}

std::expected<WebDavConfig, std::string> read_locked() {
  auto path = webdav_config_path();
  if (!path) return std::unexpected(path.error());
  auto dir = config_dir_text();
  if (!dir) return std::unexpected(dir.error());

  auto text = read_settings_text(*path, "读取 WebDAV 配置失败");
  if (!text) return std::unexpected(text.error());
  WebDavConfig config;
  // No settings file means nothing was ever saved (the password is stored only together
  // with the file): the keyring is not asked then. The page reads these settings at
  // start-up, and a locked keyring would otherwise hold every command behind its prompt.
  if (!*text) return config;
  auto file = webdav_config_from_file_text(**text);
  if (!file) return std::unexpected("解析 WebDAV 配置失败: " + file.error());
  config = std::move(file->config);
  const bool password_in_file = file->password_in_file;
  if (password_in_file) {
    (void)write_locked(config);
  } else {
    auto password = stored_password(*dir);
    if (!password) return std::unexpected(password.error());
    config.password = std::move(*password);
  }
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

std::expected<std::string, std::string> load_webdav_config() {
  auto config = read_webdav_config();
  if (!config) return std::unexpected(config.error());
  return webdav_config_record_text(*config);
}

std::expected<std::string, std::string> save_webdav_config(const WebDavConfig& given) {
  {
    std::lock_guard hold(webdav_files_lock());
    auto current = read_locked();
    if (!current) return std::unexpected(current.error());
    WebDavConfig stored;
    stored.enabled = given.enabled;
    stored.accept_invalid_certs = given.accept_invalid_certs;
    stored.url = std::string(core::trim_unicode_whitespace(given.url));
    stored.username = std::string(core::trim_unicode_whitespace(given.username));
    stored.remote_path = normalize_remote_path(given.remote_path);
    stored.sync_interval_ms = std::max(given.sync_interval_ms, kMinWebDavIntervalMs);
    stored.password = given.password.empty() ? current->password : given.password;
    if (auto written = write_locked(stored); !written) return std::unexpected(written.error());
  }
  return load_webdav_config();
}

std::expected<void, std::string> clear_webdav_password() {
  std::lock_guard hold(webdav_files_lock());
  auto current = read_locked();
  if (!current) return std::unexpected(current.error());
  current->password.clear();
  return write_locked(*current);
}

}  // namespace qvl::app
