#pragma once

#include <filesystem>
#include <optional>

#include "directory_handle.h"
#include "os_error.h"

namespace qvl::sys {

// How a link at the last name of a path is looked at.
enum class LinkAtName { kFollow, kAsIs };

// What is at `path` (stat(2), or lstat(2) with LinkAtName::kAsIs, where a link is a link):
// none when nothing is there, which includes a file where a folder on the way should be
// (ENOENT, ENOTDIR); any other failure is the system's error.
SysResult<std::optional<EntryKind>> entry_kind(const std::filesystem::path& path, LinkAtName link);

}  // namespace qvl::sys
