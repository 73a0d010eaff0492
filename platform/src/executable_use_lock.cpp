/*
 * Takes a shared flock on the running program's own executable, opened through /proc/self/exe, and
 * hands the descriptor to ExecutableUseLock.
 */
#include "executable_use_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qvl::sys {

SysResult<ExecutableUseLock> hold_executable_use_lock() {
  UniqueFd fd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(OsError::last());
  // LOCK_SH waits while an exclusive lock is held; a signal interrupting that wait only restarts
  // it.
  while (::flock(fd.get(), LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    return std::unexpected(OsError::last());
  }
  return ExecutableUseLock(std::move(fd));
}

}  // namespace qvl::sys
