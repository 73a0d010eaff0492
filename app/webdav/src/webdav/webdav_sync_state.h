#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "webdav/webdav_config_store.h"

namespace qvl::app {

// What earlier pushes sent: for each vault-relative path ("/" separators) the file's
// fingerprint when it went, the destination those entries belong to, and the end of the
// last completed push (seconds since 1970, none before the first).
struct WebDavSyncState {
  std::map<std::string, std::uint64_t> files;
  std::string scope;
  std::optional<std::uint64_t> last_push_at;

  bool operator==(const WebDavSyncState&) const = default;
};

// "webdav-sync-state.json" in the configuration folder, created (0700) on the way.
core::Result<std::filesystem::path> webdav_sync_state_path(const SettingsFolder& folder);

// The record's text read: "files" an object of non-negative integers, "scope" a text,
// "lastPushAt" a non-negative integer or null; every key optional, others ignored.
std::expected<WebDavSyncState, std::string> webdav_sync_state_from_text(std::string_view text);
// Two-space pretty JSON with "files", "scope", "lastPushAt"; no final line break.
std::expected<std::string, std::string> webdav_sync_state_bytes(const WebDavSyncState& state);

// The stored record; the empty one when there is no file, and also when the file does
// not parse: a damaged record only costs sending every file again, where refusing would
// stop every future push until the user found and deleted the file.
// Faults: the path's, the context "读取同步状态失败" with the reason.
core::Result<WebDavSyncState> read_webdav_sync_state(WebDavConfigStore& settings);

// Replaces the file atomically (0600), under the settings store's lock.
// Faults: the path's, the contexts "序列化同步状态失败" and "写入同步状态失败" with the reason.
core::Result<void> write_webdav_sync_state(WebDavConfigStore& settings, const WebDavSyncState& state);

}  // namespace qvl::app
