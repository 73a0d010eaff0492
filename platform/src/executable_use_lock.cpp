#include "executable_use_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qvl::sys {

ExecutableUseLock::ExecutableUseLock(ExecutableUseLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ExecutableUseLock& ExecutableUseLock::operator=(ExecutableUseLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ExecutableUseLock::~ExecutableUseLock() {
  if (fd_ >= 0) ::close(fd_);
}

SysResult<ExecutableUseLock> hold_executable_use_lock() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OsError::last());
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    auto error = OsError::last();
    ::close(fd);
    return std::unexpected(error);
  }
  return ExecutableUseLock(fd);
}

}  // namespace qvl::sys
