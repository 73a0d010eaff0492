#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plans/commit_files.h"
#include "base/fault.h"
#include "vault/external_sync_file.h"

namespace qvl::app {

// The page's side of a vault's ".quorvel-external-sync.json" (vault/external_sync_file.h):
// a note's vault-relative path to the absolute path of the outside file it was imported
// from, which receives every page save of the note.
using ExternalSyncLinks = core::ExternalSyncLinks;

// The vault's links (core::read_external_sync_file); none when the file is missing, not a
// regular file inside the vault (a link at its name is not followed), unreadable or
// damaged, or when `vault` cannot be opened.
ExternalSyncLinks load_external_sync(std::string_view vault);

// Replaces the vault's links file with `links` (core::write_external_sync_file), through
// the vault's open folder (see place_in_vault): a reader, or the file after a crash, shows
// the old links or the new ones, and the bytes of a file that does not parse are first
// kept as core::kExternalSyncBackupName. `files` makes the writes (a test's hand can go
// in there).
// Refusals: the target guard's texts; "保存外部同步配置失败: {system text}".
core::Result<void> save_external_sync(std::string_view vault, const ExternalSyncLinks& links,
                                    core::CommitFiles& files = core::system_commit_files());

// The cause of the refusal of a link this program did not make: "{this}: {outside file}".
inline constexpr std::string_view kUnconfirmedSyncTarget = "外部同步目标未经确认";

// Who vouches for a note's outside file: the configuration folder holding the links this
// program made (made_sync_links.h), and the outside file the person has just allowed for
// this note in the page, if any.
struct SyncConsent {
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::string> allowed_target;
};

// After a page save of `note` (absolute), hands its text to the outside file the note is
// linked to, if any, as outside_file_text makes it: with the outside file's own preamble
// and with image references that work from the outside file's folder. The outside file is replaced atomically, through its
// folder's descriptor, and only when it is an existing regular file (a link at its name
// is not followed) with an absolute path and a Markdown name, so a crafted links file
// cannot make a save overwrite anything else. The file must also be one this program
// linked a note of this vault to on this machine, or the one the person allowed for this
// note (`consent.allowed_target`, equal to the link's text), which is then recorded as
// made: a vault that arrives with its own links file cannot aim saves outside it. Such a
// link is refused with "同步源文件失败: 外部同步目标未经确认: {outside file}" and nothing
// outside is written. Refusals: note_relative_path's texts; "同步源文件失败: {cause}".
core::Result<void> sync_external_source(std::string_view vault, std::string_view note, std::string_view text,
                                      const SyncConsent& consent,
                                      core::CommitFiles& files = core::system_commit_files());

// Carries the link of `old_relative` over to `new_relative` (replacing any link it had)
// when a note is renamed or moved. Nothing is written when `old_relative` has no link; a
// failed save is answered (save_external_sync's texts), the old link left in the file, so
// a caller never reports a move whose link stayed behind as done.
core::Result<void> move_external_sync_link(std::string_view vault, std::string_view old_relative,
                                         std::string_view new_relative);

// Carries every link below the folder `old_folder` (vault-relative) over to the same
// place below `new_folder` when a category is moved; the rest as move_external_sync_link.
core::Result<void> move_external_sync_folder(std::string_view vault, std::string_view old_folder,
                                           std::string_view new_folder);

// Drops the link of `relative` once its note is gone; nothing is written without one.
// Refusals: save_external_sync's texts.
core::Result<void> remove_external_sync_link(std::string_view vault, std::string_view relative);

// The note (vault joined with its relative path) linked to `outside_file`, keys compared
// by windows_path_key; a link whose note is no longer a file is passed over. Of several,
// the lowest relative path.
std::optional<std::filesystem::path> find_external_sync_link(std::string_view vault,
                                                             std::string_view outside_file);

}  // namespace qvl::app
