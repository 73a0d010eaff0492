#pragma once

#include <chrono>
#include <cstdint>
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

// The kind of what is at `path` and which file it is (stat(2), or lstat(2) with
// LinkAtName::kAsIs). Every failure, nothing there included, is the system's error, for
// callers that name it.
struct EntryFacts {
  EntryKind kind = EntryKind::other;
  FileIdentity identity;
};
SysResult<EntryFacts> entry_facts(const std::filesystem::path& path, LinkAtName link);

// The size in bytes of what `path` names, links followed; the system's error otherwise.
SysResult<std::uint64_t> file_size(const std::filesystem::path& path);

// When the content of what `path` names last changed (its mtime), links followed.
SysResult<std::filesystem::file_time_type> modified_time(const std::filesystem::path& path);

}  // namespace qvl::sys
