#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "directory_handle.h"
#include "plans/commit_files.h"
#include "vault/canonical_vault.h"

namespace qvl::core {

// The single file-system steps that a commit and its rollback are made of. Every name is
// reached through a descriptor of the folder it lies in, opened beneath its root without
// following any link, so nothing here ever reads, writes or removes outside that root.

// Where a change's target lies: below the vault, or, for "@external:", in the folder of
// the outside file.
struct ChangePlace {
  sys::DirectoryHandle root;
  std::string relative;  // plain names below `root`
};

// The place of a change's target: resolve_change_path's rules and faults; IO_ERROR when
// the root folder cannot be opened.
Result<ChangePlace> place_of_change(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                    std::string_view change_path);

// What a change's target holds now, in the terms of a change side.
struct TargetContent {
  bool present = false;               // something is at the name (a file, folder, link, ...)
  bool folder = false;                // what is there is a folder
  std::optional<std::string> base64;  // the bytes in Base64 when it is a regular file
};

// Looks at the target without following a link anywhere: nothing there (also when a
// folder on the way is a file, or the name is too long to exist) is not present; a
// regular file is read and encoded; a link, folder, FIFO or device is present without
// content, so it never equals a side. A failure is IO_ERROR with the system's message.
Result<TargetContent> read_change_target(const ChangePlace& place);

// The permission bits of the target, none when nothing is there.
Result<std::optional<unsigned>> target_mode(const ChangePlace& place);

// Decodes the Base64 side `base64` and stores it at the target with files.write_atomic
// (an existing file keeps its mode; a new one gets `mode`, else 0644 less the umask).
// - `base64` is not canonical Base64: INVALID_RECORD "恢复记录损坏";
// - the write's faults.
Result<void> write_change_side(CommitFiles& files, const ChangePlace& place, std::string_view base64,
                               std::optional<unsigned> mode = std::nullopt);

// Removes what is at the target; nothing there is success. A folder is never removed
// here (IO_ERROR, EISDIR); any other failure is IO_ERROR with the system's message.
Result<void> remove_change_target(CommitFiles& files, const ChangePlace& place);

// What is at a category's path below the vault, seen without following any link.
enum class FolderState { kAbsent, kFolder, kOther };
Result<FolderState> folder_state(const sys::DirectoryHandle& vault, std::string_view relative);

// Creates the category with its missing parents (0755 less the umask); IO_ERROR on failure.
Result<void> make_category(CommitFiles& files, const sys::DirectoryHandle& vault, std::string_view relative);

// Removes the empty category: IO_ERROR ENOENT when nothing is there, ENOTDIR when it is
// not a folder (a link to one included), ENOTEMPTY when it holds anything.
Result<void> remove_empty_category(CommitFiles& files, const sys::DirectoryHandle& vault,
                                   std::string_view relative);

// Removes the files write_atomic's temporary names (is_write_temp_name) in the folder
// `relative` below `root` ("" for the root itself): what a writer killed mid-write leaves.
// A folder that is not there holds none. Listing or removal failures are IO_ERROR.
Result<void> remove_write_leftovers(CommitFiles& files, const sys::DirectoryHandle& root,
                                    std::string_view relative);

// The vault's folder, opened for the steps above.
Result<sys::DirectoryHandle> open_vault_folder(const CanonicalVault& vault);

}  // namespace qvl::core
