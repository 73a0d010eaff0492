#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// Gives the finished file `from` the name `to`, only when nothing at all exists at `to`,
// decided atomically by the kernel: a name that another program creates at the same
// moment is never replaced, not even in a short window. This is what export outputs need,
// where an existing file is someone's earlier output. An existing `to` fails with EEXIST
// and both names keep what they held.
//
// Tries renameat2(RENAME_NOREPLACE); where the file system or kernel lacks the flag,
// claim_file_name_by_link. A file system with neither fails with link's error (EPERM,
// ENOTSUP...): unlike rename_no_replace, there is no test-then-rename fallback.
SysResult<void> claim_file_name(const std::filesystem::path& from, const std::filesystem::path& to);

// The fallback: link(2) `to` to `from`, which fails atomically with EEXIST when `to`
// exists, then remove `from`. Once the link exists the claim has succeeded; a failure to
// remove `from` only leaves the old name behind and is not reported.
SysResult<void> claim_file_name_by_link(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qvl::sys
