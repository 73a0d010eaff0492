#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// Moves `from` (a file or a folder) to `to` only when nothing exists at `to`; an
// existing `to` (a file, a folder, even an empty one, or a link) fails with EEXIST and
// both names keep what they held. Uses renameat2(RENAME_NOREPLACE), which decides
// atomically; where the file system or kernel refuses that flag, falls back to
// rename_no_replace_by_link.
SysResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The fallback: link(2) `to` to `from`, which fails atomically with EEXIST when `to`
// exists, then unlink `from` (when that fails the new name is removed again and the
// error answered). Folders, and files on file systems without hard links, cannot be
// linked: for them the absence of `to` is tested first and then renamed, which leaves a
// short window in which another program could create `to`; the programs of this system
// only move names while they hold the vault's lock.
SysResult<void> rename_no_replace_by_link(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

}  // namespace qvl::sys
