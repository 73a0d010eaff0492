/*
 * Answers questions about a path through stat or lstat: its kind, its device-and-inode identity,
 * its size and its mtime.
 */
#include "entry_status.h"

#include <sys/stat.h>

#include <cerrno>

namespace qvl::sys {

SysResult<std::optional<EntryKind>> entry_kind(const std::filesystem::path& path, LinkAtName link) {
  struct stat st {};
  int result = link == LinkAtName::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (result != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<EntryKind>();
    return std::unexpected(OsError::last());
  }
  // The kind comes from entry_kind_of_mode, as in a folder listing, so both report it alike.
  return std::optional<EntryKind>(entry_kind_of_mode(st.st_mode));
}

SysResult<EntryFacts> entry_facts(const std::filesystem::path& path, LinkAtName link) {
  struct stat st {};
  int result = link == LinkAtName::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // Unlike entry_kind, a missing entry is not softened here: ENOENT comes back as an error.
  if (result != 0) return std::unexpected(OsError::last());
  EntryFacts facts;
  facts.kind = entry_kind_of_mode(st.st_mode);
  // The identity has the same device-and-inode form as DirectoryHandle::identity, so the two
  // compare directly.
  facts.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return facts;
}

SysResult<std::uint64_t> file_size(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links, so a link reports its target's size.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(OsError::last());
  return static_cast<std::uint64_t>(st.st_size);
}

SysResult<std::filesystem::file_time_type> modified_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(OsError::last());
  // The file clock has an epoch of its own: the stamp goes through the system clock.
  auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  // duration_cast truncates: where system_clock ticks more coarsely than nanoseconds, the
  // remainder is dropped, not rounded.
  std::chrono::system_clock::time_point system(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
  // from_sys shifts the stamp onto the file clock's own epoch.
  return std::chrono::file_clock::from_sys(system);
}

}  // namespace qvl::sys
