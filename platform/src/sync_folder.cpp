/*
 * Opens the folder as a directory, fsyncs that descriptor and closes it, keeping fsync's own
 * error.
 */
#include "sync_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qvl::sys {

SysResult<void> sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OsError::last());
  int result = ::fsync(fd);
  // Saved before close, whose own failure would otherwise replace the fsync error.
  int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL && error != ENOTSUP) {
    return std::unexpected(OsError::from_errno(error));
  }
  return {};
}

}  // namespace qvl::sys
