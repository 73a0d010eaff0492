/*
 * Renames a file only onto a free name: renameat2 with RENAME_NOREPLACE first, then the
 * link-then-unlink path when the kernel or file system refuses that flag.
 */
#include "claim_file_name.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace qvl::sys {

SysResult<void> claim_file_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // errno is copied at once, before any later call can change it.
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) return claim_file_name_by_link(from, to);
  return std::unexpected(OsError::from_errno(error));
}

SysResult<void> claim_file_name_by_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(OsError::last());
  (void)::unlink(from.c_str());
  return {};
}

}  // namespace qvl::sys
