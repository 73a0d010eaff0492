#include "file_in_use.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qvl::sys {

SysResult<FileUse> probe_file_use(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO planted at the name must not hang the probe.
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileUse::Free;
    if (errno == ETXTBSY) return FileUse::InUse;
    return std::unexpected(OsError::last());
  }
  FileUse use = FileUse::Free;
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    if (errno != EWOULDBLOCK) {
      OsError error = OsError::last();
      ::close(fd);
      return std::unexpected(error);
    }
    use = FileUse::InUse;
  }
  ::close(fd);  // drops the exclusive lock with the descriptor
  return use;
}

}  // namespace qvl::sys
