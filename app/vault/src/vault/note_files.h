#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/command_arguments.h"
#include "vault/file_reach.h"
#include "os_error.h"
#include "plans/commit_files.h"
#include "base/fault.h"

namespace qvl::app {

// A note's text with the revision the editor hands back when it saves.
struct FileSnapshot {
  std::string content;                  // the text, one leading byte-order mark removed
  std::optional<std::string> revision;  // none when no revision could be formed
};

// {"content": ..., "revision": ... or null} in that order.
core::OrderedJson file_snapshot_to_json(const FileSnapshot& snapshot);

// The text of a system failure, as the page shows it behind a context text.
std::string io_error_text(const sys::OsError& error);

// The text of an absolute file as UTF-8, one leading byte-order mark removed. Only a
// regular file is read (a FIFO or device is never opened for reading). Refusals:
// "文件不存在: {path}", "路径不是文件: {path}", "读取失败: {cause}" (also for bytes that
// are not UTF-8). With `reach`, the file is read as read_reached_file reads it (its
// refusals), so nothing outside what the program may reach is read.
core::Result<std::string> read_file(std::string_view path, const FileReach* reach = nullptr);

// The bytes of an absolute file, unchanged; the refusals of read_file but for UTF-8.
core::Result<std::string> read_binary_file(std::string_view path, const FileReach* reach = nullptr);

// A note with its revision. The revision covers the bytes as stored, mark included, and
// is formed only with `vault` given and the note inside it; otherwise it is none and no
// error. Refusals: the system text alone; the UTF-8 decoder's text alone; with `reach`,
// read_reached_file's texts and "无法打开笔记：{note_text_refusal}: {path}" for what the
// editor cannot hold.
core::Result<FileSnapshot> read_file_snapshot(std::string_view path, const std::optional<std::string>& vault,
                                            const FileReach* reach = nullptr);

struct WriteFileArgs {
  std::string path;
  std::string content;
  std::optional<std::string> vault_path;
  std::optional<std::string> agent_generation;
  std::optional<std::string> expected_revision;
  // The outside file the person allowed this note's text to go to (see sync_external_source).
  std::optional<std::string> allowed_sync_target;

  static constexpr auto kArguments = std::tuple{argument("path", &WriteFileArgs::path),
                                                argument("content", &WriteFileArgs::content),
                                                argument("vaultPath", &WriteFileArgs::vault_path),
                                                argument("agentGeneration", &WriteFileArgs::agent_generation),
                                                argument("expectedRevision", &WriteFileArgs::expected_revision),
                                                argument("allowedSyncTarget", &WriteFileArgs::allowed_sync_target)};
};

// Saves a page's text and answers the note's new revision (none without a vault).
//
// The page's own save (no agent generation): under the vault's "operation" lock (see
// lock_vault_operation; `config_dir` as it takes it), a target outside the vault is
// refused before anything is written; a save that carries the revision the editor read is
// refused with "VERSION_CONFLICT: 磁盘内容已变化，保留编辑器内容，未覆盖文件" and writes
// nothing when the note's bytes on disk are no longer those, so a change another program,
// a sync tool or an assistant made is never silently overwritten (a new note, or the user
// choosing to overwrite, saves without one). Then the missing folders ("创建目录失败:
// {cause}"), the atomic write ("写入失败: {fault}"), both through the vault's open folder
// (place_in_vault: a folder swapped for a link meanwhile fails the save, nothing is
// written outside the vault), the write-back to a linked outside file
// (sync_external_source; the note is already saved when it fails) and the revision of the
// text written. `files` makes the writes (a test's hand can go in there).
//
// A save on an agent's behalf goes to the agent core's editor save, which checks the grant
// and its generation, takes the lock itself and refuses a missing or stale revision:
// "PERMISSION_DENIED: 保存目标没有授权笔记库" without a vault, "PERMISSION_DENIED: {guard
// text}" for a note that is not an existing note of the vault, else the core's fault.
core::Result<std::optional<std::string>> write_file(const std::optional<std::filesystem::path>& config_dir,
                                                  const WriteFileArgs& args,
                                                  core::CommitFiles& files = core::system_commit_files());

}  // namespace qvl::app
