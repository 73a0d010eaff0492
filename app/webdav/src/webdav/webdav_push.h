#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"
#include "commands/wall_clock.h"
#include "webdav/webdav_config_store.h"

namespace qvl::app {

inline constexpr std::string_view kWebDavDisabled = "WebDAV 同步未启用";

struct WebDavPushResult {
  std::uint32_t uploaded = 0;
  std::uint32_t skipped = 0;
  std::string message;
};
core::OrderedJson webdav_push_result_value(const WebDavPushResult& result);

// The destination the sync record's entries belong to: the compact JSON array of the
// canonical vault, the normalised address, the trimmed user name and the normalised
// remote folder. A change of any of them sends every file again.
std::string webdav_sync_scope(std::string_view vault, std::string_view base, std::string_view username,
                              std::string_view remote);

// Who asked for a push: the page's timer, which pushes only while scheduled pushing is
// on, or the person ("立即备份"), whose backup runs whatever the schedule.
enum class PushTrigger { kSchedule, kManual };

// Sends every file of the vault whose fingerprint changed since the last push to the same
// destination: MKCOL of each folder of its remote path in order (405, "exists", is fine),
// then PUT of the bytes streamed from the file; a folder made or found once is not asked
// for again within the push. The link index is never sent.
//
// A file that vanished since the walk is passed over; one that cannot be read is named in
// the answer's message and tried again next time, and the push goes on. A request that
// fails ends the push, but what did upload is recorded, so it is not sent again; the
// record's `lastPushAt` moves only when the push completes, to `clock`'s time.
// Faults: the settings', kWebDavDisabled (scheduled only), kEmptyWebDavUrl, resolve_vault_root's,
// the walk's, the sync record's, webdav_file_url's, and by their contexts "MKCOL 请求失败"
// and "PUT 请求失败" with the client's text, "创建远程目录失败" and "上传失败" with
// "HTTP {status}".
core::Result<WebDavPushResult> push_vault_to_webdav(WebDavConfigStore& settings, std::string_view vault_path,
                                                    PushTrigger trigger, const WallClock& clock);

}  // namespace qvl::app
