#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "webdav_config.h"

namespace qvl::app {

// The credential store's kind of the WebDAV password.
inline constexpr std::string_view kWebDavPasswordCredentialKind = "webdav-password";

// Held by every read that may write back and by every write of "webdav-config.json" and
// "webdav-sync-state.json", so no two of them interleave in this process: a password
// moved out of an old file can never land after a save and put the old one back.
std::mutex& webdav_files_lock();

// "webdav-config.json" in the configuration folder, which is created (0700) on the way.
// Errors: "无法获取配置目录: {}", "创建配置目录失败: {}".
std::expected<std::filesystem::path, std::string> webdav_config_path();

// The settings as stored, with the password from the credential store. No file gives
// the defaults with whatever password the store holds (none when the store cannot be
// reached: nothing was saved here then). A non-empty password found in the file (an
// older release kept it there) is moved: stored in the credential store, then the file
// rewritten without it; a failed move is ignored and tried again by the next read.
// Errors: those of webdav_config_path, "读取 WebDAV 配置失败: {}", "解析 WebDAV 配置失败: {}".
std::expected<WebDavConfig, std::string> read_webdav_config();

// Stores a non-empty password (an empty one leaves the stored one as it is: only
// clear_webdav_password removes it), then replaces the file atomically (0600). The file
// is written only once the password is stored.
// Errors: those of webdav_config_path, "写入 WebDAV 配置失败: {}", "序列化 WebDAV 配置失败: {}".
std::expected<void, std::string> write_webdav_config(const WebDavConfig& config);

// The settings a form holds, as a save stores them: the address and the user name
// trimmed, the remote folder normalised, at least kMinWebDavIntervalMs, and
// `kept_password` when the form's password is empty.
WebDavConfig webdav_config_from_form(const WebDavConfig& given, std::string kept_password);

// The stored password ("" when none), read as read_webdav_config reads it.
std::expected<std::string, std::string> stored_webdav_password();

// The page's commands. load and save answer the page's view of the settings
// (webdav_config_view, without the password); clear answers nothing.
// save trims the address and the user name, normalises the remote folder, stores at least
// kMinWebDavIntervalMs and keeps the stored password when the given one is empty,
// without asking the credential store. clear removes the stored password.
std::expected<core::OrderedJson, std::string> load_webdav_config();
std::expected<core::OrderedJson, std::string> save_webdav_config(const WebDavConfig& config);
std::expected<void, std::string> clear_webdav_password();

}  // namespace qvl::app
