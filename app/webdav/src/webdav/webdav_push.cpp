/*
 * Uploads the vault's changed files to the WebDAV server with PUT, creating the remote folders
 * with MKCOL first. Each sent file's fingerprint is recorded in the sync state, so the next push
 * skips it while the fingerprint still matches. The state is tied to a scope of vault, address,
 * user and remote folder; any change of scope discards the recorded fingerprints, so everything is
 * sent again. Files are reopened beneath the canonical vault root before sending. Unreadable files
 * are listed in the message, while URL, transport and HTTP failures end the push and keep what was
 * recorded so far.
 */
#include "webdav/webdav_push.h"

#include <cerrno>
#include <set>
#include <vector>

#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "canonical_path.h"
#include "descriptor_io.h"
#include "regular_file.h"
#include "webdav/vault_file_walk.h"
#include "vault/vault_guards.h"
#include "webdav/webdav_client.h"
#include "webdav/webdav_config_store.h"
#include "webdav/webdav_sync_state.h"
#include "webdav/webdav_url.h"

namespace qvl::app {
namespace {

// These are matched by suffix on the relative path, so any path ending in either name is skipped,
// wherever it lies in the vault.
constexpr std::string_view kLinkIndexName = ".quorvel-link-index.json";
constexpr std::string_view kLinkIndexJournalName = ".quorvel-link-index.journal";
// The answer names this many unreadable files and counts the rest.
constexpr std::size_t kNamedFailures = 5;

// The folders of a file's remote path, outermost first: the remote folder's segments,
// then those of the relative path's folder part.
std::vector<std::string> folder_paths(std::string_view remote, std::string_view relative) {
  // Trace: remote "/dav/notes" with relative "a/b/c.md" gives "/dav", "/dav/notes", "/dav/notes/a"
  // and "/dav/notes/a/b". Empty segments, from a leading or doubled slash, are skipped by the end
  // > at test.
  std::vector<std::string> folders;
  std::string path;
  auto add = [&](std::string_view text) {
    std::size_t at = 0;
    // The test uses <= so the segment after the last slash is still taken. at then moves past
    // size, which ends the loop.
    while (at <= text.size()) {
      std::size_t end = text.find('/', at);
      if (end == std::string_view::npos) end = text.size();
      if (end > at) {
        path += "/";
        path += text.substr(at, end - at);
        folders.push_back(path);
      }
      at = end + 1;
    }
  };
  add(remote);
  std::size_t slash = relative.rfind('/');
  // A file at the vault root has no folder part, so only the remote folder's chain is made for it.
  if (slash != std::string_view::npos) add(relative.substr(0, slash));
  return folders;
}

struct Unreadable {
  std::string relative;
  std::string reason;
};

// Seven unreadable files, for example, give the count 7, the first five names with their reasons,
// then " 等".
std::string push_message(const WebDavPushResult& result, const std::vector<Unreadable>& unreadable) {
  std::string message = "已上传 " + std::to_string(result.uploaded) + " 个文件，跳过 " +
                        std::to_string(result.skipped) + " 个未变更文件";
  if (unreadable.empty()) return message;
  message += "；" + std::to_string(unreadable.size()) + " 个文件无法读取，下次同步时重试: ";
  for (std::size_t i = 0; i < unreadable.size() && i < kNamedFailures; ++i) {
    if (i > 0) message += "、";
    message += unreadable[i].relative + "（" + unreadable[i].reason + "）";
  }
  if (unreadable.size() > kNamedFailures) message += " 等";
  return message;
}

}  // namespace

core::OrderedJson webdav_push_result_value(const WebDavPushResult& result) {
  core::OrderedJson value = core::OrderedJson::object();
  value["uploaded"] = result.uploaded;
  value["skipped"] = result.skipped;
  value["message"] = result.message;
  return value;
}

std::string webdav_sync_scope(std::string_view vault, std::string_view base, std::string_view username,
                              std::string_view remote) {
  // Built as a JSON array of the four parts rather than joined text, so ["a","b"] and ["ab",""]
  // stay distinct scopes.
  core::Json scope = core::Json::array();
  for (std::string_view part : {vault, base, username, remote}) scope.push_back(std::string(part));
  return core::compact_json(scope);
}

namespace {

constexpr std::string_view kLeftTheVault = "读取文件失败: 文件已指向笔记库以外，未上传";

// Opens a walked file where it lies now, beneath the vault and following no link after
// that: a note swapped for a link out of the vault since the walk is never sent (EXDEV),
// while a link the walk followed inside the vault still reads its target.
sys::SysResult<std::optional<sys::OpenedFile>> open_in_vault(const std::filesystem::path& root,
                                                             const std::filesystem::path& file) {
  auto canonical = sys::canonical_path(file);
  if (!canonical) return std::unexpected(canonical.error());
  // The root itself is refused too, because it is a folder and not a file beneath the vault.
  if (!sys::path_contains(root, *canonical) || *canonical == root) {
    return std::unexpected(sys::OsError::from_errno(EXDEV));
  }
  auto folder = sys::DirectoryHandle::open(root);
  if (!folder) return std::unexpected(folder.error());
  auto opened = sys::open_regular_file_beneath(*folder, canonical->lexically_relative(root).native());
  // A link met beneath the root (ELOOP) or a path part that is not a folder (ENOTDIR) is reported
  // as EXDEV, the same left-the-vault case the caller names.
  if (!opened && (opened.error().code == ELOOP || opened.error().code == ENOTDIR)) {
    return std::unexpected(sys::OsError::from_errno(EXDEV));
  }
  return opened;
}

}  // namespace

core::Result<WebDavPushResult> push_vault_to_webdav(WebDavConfigStore& settings, std::string_view vault_path,
                                                    PushTrigger trigger, const WallClock& clock) {
  auto config = read_webdav_config(settings);
  if (!config) return std::unexpected(config.error());
  // A manual backup runs even when the scheduled sync is disabled.
  if (trigger == PushTrigger::kSchedule && !config->enabled) return core::refuse(kWebDavDisabled);
  auto base = normalize_webdav_url(config->url);
  if (!base) return std::unexpected(base.error());
  const std::string remote = normalize_remote_path(config->remote_path);
  auto vault = resolve_vault_root(vault_path);
  if (!vault) return std::unexpected(vault.error());
  const std::filesystem::path& root = vault->path();

  std::vector<VaultFile> files;
  if (auto walked = collect_vault_files(root, files); !walked) return std::unexpected(walked.error());

  auto record = read_webdav_sync_state(settings);
  if (!record) return std::unexpected(record.error());
  const std::string scope =
      webdav_sync_scope(root.native(), *base, core::trim_unicode_whitespace(config->username), remote);
  // A different scope starts over with no files and no last push time, so every file is sent
  // again.
  if (record->scope != scope) *record = WebDavSyncState{{}, scope, std::nullopt};

  WebDavPushResult result;
  std::vector<Unreadable> unreadable;
  // Folders made (or found there) by this push: each is asked for once, not once per file.
  std::set<std::string> folders_present;
  // A request that fails still records what went before it, so it is not sent again.
  auto end_with = [&](core::Fault fault) -> core::Result<WebDavPushResult> {
    // The state is written only when something was uploaded. A failed write is ignored, so the
    // fault returned is the one that stopped the push.
    if (result.uploaded > 0) (void)write_webdav_sync_state(settings, *record);
    return std::unexpected(std::move(fault));
  };

  for (const VaultFile& file : files) {
    if (file.relative.ends_with(kLinkIndexName) || file.relative.ends_with(kLinkIndexJournalName)) continue;
    // The fingerprint is taken before reading. If the upload reads newer contents, this earlier
    // fingerprint is what gets recorded, and a later size or time differing from it sends the file
    // again.
    const std::uint64_t fingerprint = file_fingerprint(file.absolute);
    auto known = record->files.find(file.relative);
    if (known != record->files.end() && known->second == fingerprint) {
      ++result.skipped;
      continue;
    }

    auto put_url = webdav_file_url(*base, remote, file.relative);
    if (!put_url) return end_with(put_url.error());

    auto opened = open_in_vault(root, file.absolute);
    if (!opened) {
      if (opened.error().code == ENOENT) continue;  // removed since the walk
      if (opened.error().code == EXDEV) {
        unreadable.push_back({file.relative, std::string(kLeftTheVault)});
        continue;
      }
      unreadable.push_back({file.relative, "读取文件失败: " + sys::describe(opened.error())});
      continue;
    }
    if (!*opened) continue;  // no longer a regular file
    sys::OpenedFile& source = **opened;

    for (const std::string& folder : folder_paths(remote, file.relative)) {
      if (folders_present.contains(folder)) continue;
      auto url = webdav_file_url(*base, folder, "");
      if (!url) return end_with(url.error());
      auto answer = http::perform(webdav_request(*config, "MKCOL", *url));
      if (!answer) return end_with(core::context_fault("MKCOL 请求失败", webdav_failure_text(answer.error())));
      // 405 is taken as the folder already being there; WebDAV answers MKCOL on an existing
      // collection with 405. The folder is then remembered and not asked for again.
      if (!is_success(answer->status) && answer->status != 405) {
        return end_with(core::context_fault("创建远程目录失败", "HTTP " + webdav_status_text(answer->status)));
      }
      folders_present.insert(folder);
    }

    std::uint64_t sent = 0;
    std::string read_failure;
    http::Request put = webdav_upload_request(*config, *put_url);
    // The body is streamed from the open descriptor, never loaded whole. Its declared length is
    // the size when the file was opened, and the reader never gives more than that.
    put.body_source = http::BodySource{
        source.size, [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
          const std::uint64_t left = source.size - sent;
          if (left == 0) return 0;
          for (;;) {
            // Each read asks for at most what remains of the declared size, so a file that grew is
            // sent cut at its opened size. A read interrupted by a signal is retried.
            auto got = sys::read_some(source.fd.get(), buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, left)));
            if (!got && got.error().code == EINTR) continue;
            if (!got) {
              read_failure = "读取文件失败: " + sys::describe(got.error());
              return std::nullopt;
            }
            // An end of file before the declared size returns nullopt, since the length already
            // announced can no longer be met.
            if (*got == 0) {
              read_failure = "读取文件失败: 文件在上传时变短";
              return std::nullopt;
            }
            sent += *got;
            return *got;
          }
        }};
    auto answer = http::perform(put);
    // The read failure is checked before the answer, so a body cut short by the file counts as
    // unreadable and the push goes on, instead of ending as a PUT failure.
    if (!read_failure.empty()) {
      unreadable.push_back({file.relative, read_failure});
      continue;
    }
    if (!answer) return end_with(core::context_fault("PUT 请求失败", webdav_failure_text(answer.error())));
    if (!is_success(answer->status)) return end_with(core::context_fault("上传失败", "HTTP " + webdav_status_text(answer->status)));

    // A fingerprint is recorded only after a 2xx answer, so a file whose upload failed is sent
    // again next push.
    record->files[file.relative] = fingerprint;
    ++result.uploaded;
  }

  // The state is written even when nothing was uploaded, so the time of this push is recorded. A
  // failed write here is returned as the push's fault.
  record->last_push_at = unix_seconds(clock());
  if (auto written = write_webdav_sync_state(settings, *record); !written) return std::unexpected(written.error());
  result.message = push_message(result, unreadable);
  return result;
}

}  // namespace qvl::app
