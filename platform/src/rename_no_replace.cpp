/*
 * Moves a name without replacing. renameat2 is tried first, and the link-based fallback runs only
 * when the kernel or file system refuses the flag. The claim_file_name functions pass kLinkOnly,
 * so they never reach the check-then-rename path.
 */
#include "rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvl::sys {

SysResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                  NoReplaceFallback fallback) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  // These three errors mean the flag is unsupported. Any other error, EEXIST included, is final.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) return rename_no_replace_by_link(from, to, fallback);
  return std::unexpected(OsError::from_errno(error));
}

SysResult<void> rename_no_replace_by_link(const std::filesystem::path& from, const std::filesystem::path& to,
                                          NoReplaceFallback fallback) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    // Under kLinkOnly, a failed unlink still succeeds, because the new name is already claimed.
    if (::unlink(from.c_str()) == 0 || fallback == NoReplaceFallback::kLinkOnly) return {};
    // The error is taken before unlinking `to`, which could overwrite errno.
    OsError error = OsError::last();
    (void)::unlink(to.c_str());
    return std::unexpected(error);
  }
  int error = errno;
  if (fallback == NoReplaceFallback::kLinkOnly) return std::unexpected(OsError::from_errno(error));
  // Only errors saying no link can be made go on to the check. EEXIST from link ends here.
  if (error != EPERM && error != ENOTSUP && error != EMLINK) return std::unexpected(OsError::from_errno(error));

  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(OsError::last());
  // Anything at `to`, even a dangling link, fails. Only ENOENT lets the rename proceed.
  if (::lstat(to.c_str(), &st) == 0) return std::unexpected(OsError::from_errno(EEXIST));
  if (errno != ENOENT) return std::unexpected(OsError::last());
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(OsError::last());
  return {};
}

SysResult<void> claim_file_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_no_replace(from, to, NoReplaceFallback::kLinkOnly);
}

SysResult<void> claim_file_name_by_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_no_replace_by_link(from, to, NoReplaceFallback::kLinkOnly);
}

}  // namespace qvl::sys
