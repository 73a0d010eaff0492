/*
 * Reports what kind of entry a path names, through stat or lstat, with an absent path answered as
 * no kind rather than as an error.
 */
#include "entry_kind.h"

#include <sys/stat.h>

#include <cerrno>

namespace qvl::sys {

SysResult<std::optional<EntryKind>> entry_kind(const std::filesystem::path& path, LinkAtName link) {
  struct stat st {};
  int result = link == LinkAtName::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (result != 0) {
    // ENOTDIR arises when, say, "a/b" is asked and "a" is a regular file.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<EntryKind>();
    return std::unexpected(OsError::last());
  }
  if (S_ISREG(st.st_mode)) return std::optional<EntryKind>(EntryKind::regular);
  if (S_ISDIR(st.st_mode)) return std::optional<EntryKind>(EntryKind::directory);
  // This is reachable only with kAsIs, since stat follows the link to its target.
  if (S_ISLNK(st.st_mode)) return std::optional<EntryKind>(EntryKind::symlink);
  return std::optional<EntryKind>(EntryKind::other);
}

}  // namespace qvl::sys
