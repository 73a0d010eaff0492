#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// The one rename that never replaces: renameat2(RENAME_NOREPLACE), decided atomically by
// the kernel. Where the file system or kernel refuses that flag, the caller's fallback
// says what may stand in for it.
enum class NoReplaceFallback {
  // link(2) then unlink(2) (a failed unlink removes the new name again and is an error);
  // where nothing can be linked (folders, file systems without hard links), the absence
  // of the target is tested and then renamed. The test leaves a short window in which
  // another program could create the target; the programs of this system only move
  // names while they hold the vault's lock.
  kLinkThenCheck,
  // link(2) then unlink(2) and nothing else: once the link exists the name is claimed,
  // and a failed unlink only leaves the old name behind. A file system without links
  // fails with link's error (EPERM, ENOTSUP...).
  kLinkOnly,
};

// Moves `from` (a file or a folder) to `to` only when nothing exists at `to`; an
// existing `to` (a file, a folder, even an empty one, or a link) fails with EEXIST and
// both names keep what they held.
SysResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                  NoReplaceFallback fallback = NoReplaceFallback::kLinkThenCheck);

// The fallback alone, as rename_no_replace uses it.
SysResult<void> rename_no_replace_by_link(const std::filesystem::path& from, const std::filesystem::path& to,
                                          NoReplaceFallback fallback = NoReplaceFallback::kLinkThenCheck);

// Gives the finished file `from` the name `to`, only when nothing at all exists at `to`:
// a name that another program creates at the same moment is never replaced, not even in
// a short window. This is what export outputs need, where an existing file is someone's
// earlier output. rename_no_replace with the link-only fallback.
SysResult<void> claim_file_name(const std::filesystem::path& from, const std::filesystem::path& to);
SysResult<void> claim_file_name_by_link(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qvl::sys
