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

}  // namespace qvl::sys
