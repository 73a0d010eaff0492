#pragma once

#include <optional>
#include <string_view>

#include "directory_handle.h"
#include "os_error.h"

namespace qvl::sys {

// Changes below an open folder that never reach outside it. Each call opens the parent of
// its name beneath `root` (open_beneath: no link followed anywhere on the way) and then
// works on the name with the *at calls relative to that descriptor, so a folder on the
// way swapped for a link, even in the middle of the call, only makes the call fail
// (ELOOP, ENOTDIR, EXDEV): nothing is created, written or removed anywhere else.
// `relative` is "/"-separated plain names (see open_beneath; EINVAL otherwise). A folder
// argument may be "" for `root` itself.

// What is at `relative`, without following a link at the name: none when nothing is
// there, also when a part of the way is missing, is no folder (ENOTDIR) or is a name
// longer than the file system allows (ENAMETOOLONG), since nothing can be there either.
SysResult<std::optional<EntryKind>> entry_kind_beneath(const DirectoryHandle& root, std::string_view relative);

// The permission bits (07777) of the entry at `relative`, not following a link at the
// name; none when nothing is there (as entry_kind_beneath).
SysResult<std::optional<unsigned>> file_mode_beneath(const DirectoryHandle& root, std::string_view relative);

// Replaces or creates the file `relative` with `bytes` as atomic_replace does: a new file
// `temp_name` beside it (O_EXCL, never a link) written and flushed, renamed over the name,
// the folder flushed. An existing regular file keeps its permission bits; a new one gets
// `mode` when given, else `new_file_mode` less the umask. A link at the name: ELOOP. The
// temporary file never outlives a failure that this process lives through.
SysResult<void> write_file_beneath(const DirectoryHandle& root, std::string_view relative,
                                   std::string_view temp_name, std::string_view bytes, unsigned new_file_mode,
                                   std::optional<unsigned> mode = std::nullopt);

// Moves `from` to `to` (both below `root`) only when nothing is at `to`
// (renameat2(RENAME_NOREPLACE); EEXIST otherwise), then flushes both folders.
SysResult<void> rename_beneath_no_replace(const DirectoryHandle& root, std::string_view from, std::string_view to);

// Removes the entry `relative` that is not a folder (EISDIR for a folder) and flushes its
// folder; nothing at the name in its folder is success, but a folder on the way that
// cannot be opened (missing, a link, no folder) is its error.
SysResult<void> remove_file_beneath(const DirectoryHandle& root, std::string_view relative);

// Removes the empty folder `relative` (ENOENT when nothing is there, ENOTDIR when it is
// no folder, a link to one included, ENOTEMPTY when it holds anything) and flushes the
// folder above it.
SysResult<void> remove_folder_beneath(const DirectoryHandle& root, std::string_view relative);

// Creates the folder `relative` with its missing parents, one mkdirat at a time below
// `root`, with `mode` less the umask, flushing each folder that gained an entry. A folder
// already there is success; an existing name that is not a folder (or a link) fails with
// EEXIST or ENOTDIR.
SysResult<void> make_folders_beneath(const DirectoryHandle& root, std::string_view relative, unsigned mode);

// Flushes the entries of the folder `relative` ("" for `root`) to the disk.
SysResult<void> sync_folder_beneath(const DirectoryHandle& root, std::string_view relative);

// Creates the new file `relative` holding `bytes` (flushed, then its folder flushed), with
// `mode` less the umask, only when nothing is at the name (O_EXCL, never through a link):
// EEXIST when anything is there, so a file another program made meanwhile is never
// truncated. A failed write removes the file it created.
SysResult<void> create_file_beneath(const DirectoryHandle& root, std::string_view relative, std::string_view bytes,
                                    unsigned mode);

// Removes the entry `relative` and, when it is a folder (not a link to one), everything
// below it, every step through descriptors opened without following links, so a folder
// inside swapped for a link loses the link and never what it leads to. Nothing at the name
// is success. The first failure is answered, with what could be removed before it gone.
SysResult<void> remove_tree_beneath(const DirectoryHandle& root, std::string_view relative);

}  // namespace qvl::sys
