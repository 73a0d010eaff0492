#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// Removes the entry `path` itself, never what a link there leads to: a file or link
// (unlink), or an empty folder (rmdir). Nothing there is success.
SysResult<void> remove_entry(const std::filesystem::path& path);

// Removes `path` and, when it is a folder (not a link to one), everything in it, never
// following a link; nothing there is success. The first failure is answered, with what
// could be removed before it gone.
SysResult<void> remove_tree(const std::filesystem::path& path);

// unlink(2) of the file or link `path`: nothing there (ENOENT) and a folder (EISDIR) are
// the system's errors, for callers to whom either means something.
SysResult<void> remove_file(const std::filesystem::path& path);

// rmdir(2) of `path`: a folder that still holds names (ENOTEMPTY) or is gone (ENOENT) is
// the system's error, for the caller to decide.
SysResult<void> remove_empty_folder(const std::filesystem::path& path);

}  // namespace qvl::sys
