/*
 * Stores the record of what earlier pushes sent as a JSON file in the settings folder.
 * webdav_sync_state_from_text and webdav_sync_state_bytes convert between that text and
 * WebDavSyncState, and read_webdav_sync_state and write_webdav_sync_state add the file's path and
 * the settings store's lock around them. A missing file or unreadable text gives the empty state,
 * so a push starts over rather than fails. A write serialises first, outside the lock, then
 * replaces the file while holding it.
 */
#include "webdav/webdav_sync_state.h"

#include <mutex>

#include "commands/argument_decoding.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "commands/record_values.h"
#include "settings/settings_file.h"
#include "settings/settings_folder.h"
#include "vault/write_atomic.h"

namespace qvl::app {

using core::Json;

core::Result<std::filesystem::path> webdav_sync_state_path(const SettingsFolder& folder) {
  return folder.file("webdav-sync-state.json");
}

// Each member is checked only when present. The first wrong type or number ends the parse with its
// message, so one bad entry discards the whole record.
std::expected<WebDavSyncState, std::string> webdav_sync_state_from_text(std::string_view text) {
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(invalid_type(*value, "struct WebDavSyncState"));
  WebDavSyncState state;
  if (const Json* files = find_member(*value, "files")) {
    if (!files->is_object()) return std::unexpected(invalid_type(*files, "a map"));
    // Keys go into the map as given, with no check of their form; each fingerprint must pass
    // u64_from_value.
    for (const auto& [path, fingerprint] : files->items()) {
      auto number = u64_from_value(fingerprint);
      if (!number) return std::unexpected(number.error());
      state.files[path] = *number;
    }
  }
  if (const Json* scope = find_member(*value, "scope")) {
    if (!scope->is_string()) return std::unexpected(invalid_type(*scope, "a string"));
    state.scope = scope->get<std::string>();
  }
  // A null is read like an absent key: no completed push yet.
  if (const Json* at = find_member(*value, "lastPushAt"); at && !at->is_null()) {
    auto number = u64_from_value(*at);
    if (!number) return std::unexpected(number.error());
    state.last_push_at = *number;
  }
  return state;
}

std::expected<std::string, std::string> webdav_sync_state_bytes(const WebDavSyncState& state) {
  core::OrderedJson value = core::OrderedJson::object();
  core::OrderedJson files = core::OrderedJson::object();
  for (const auto& [path, fingerprint] : state.files) {
    // Each path and the scope are checked for valid UTF-8 before they enter the JSON value, so bad
    // bytes end here as a plain message.
    if (!core::is_valid_utf8(path)) return std::unexpected(std::string("path is not valid UTF-8"));
    files[path] = fingerprint;
  }
  if (!core::is_valid_utf8(state.scope)) return std::unexpected(std::string("scope is not valid UTF-8"));
  value["files"] = std::move(files);
  value["scope"] = state.scope;
  // An empty optional is written as null, which the reader turns back into none, so a written
  // state reads back equal.
  value["lastPushAt"] = state.last_push_at ? core::OrderedJson(*state.last_push_at) : core::OrderedJson(nullptr);
  return core::pretty_json(value);
}

core::Result<WebDavSyncState> read_webdav_sync_state(WebDavConfigStore& settings) {
  auto path = webdav_sync_state_path(settings.folder());
  if (!path) return std::unexpected(path.error());
  // The path, and its folder's creation, are obtained before the lock; only the read itself runs
  // under settings.lock().
  std::lock_guard hold(settings.lock());
  auto text = read_settings_text(*path, "读取同步状态失败");
  if (!text) return std::unexpected(text.error());
  // No file: the empty state, so the next push sends every file.
  if (!*text) return WebDavSyncState{};
  auto state = webdav_sync_state_from_text(**text);
  // The parse message is dropped on purpose, as the header explains.
  if (!state) return WebDavSyncState{};
  return std::move(*state);
}

core::Result<void> write_webdav_sync_state(WebDavConfigStore& settings, const WebDavSyncState& state) {
  auto path = webdav_sync_state_path(settings.folder());
  if (!path) return std::unexpected(path.error());
  auto bytes = webdav_sync_state_bytes(state);
  // Serialising before the lock lets bad text fail without the file being touched.
  if (!bytes) return core::refuse("序列化同步状态失败", bytes.error());
  std::lock_guard hold(settings.lock());
  auto written = core::write_atomic(*path, *bytes, core::FileMode::kPrivate);
  if (!written) return core::refuse("写入同步状态失败", written.error().message);
  return {};
}

}  // namespace qvl::app
