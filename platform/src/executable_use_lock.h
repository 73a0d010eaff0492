#pragma once

#include "os_error.h"
#include "unique_fd.h"

namespace qvl::sys {

// The cooperative sign that this program is running, read by the update installer's
// in-use probe (file_in_use.h): Linux has no share modes, and recent kernels let a running
// program's file be opened for writing, so every program of the install holds a shared
// flock(LOCK_SH) on its own executable (/proc/self/exe, O_RDONLY|O_CLOEXEC) while it runs.
// The descriptor is close-on-exec, so a child (the launcher's tool server) never keeps
// its parent's file "in use"; the kernel drops the lock when the process ends, however.
class ExecutableUseLock {
 public:
  ExecutableUseLock(ExecutableUseLock&&) noexcept = default;
  ExecutableUseLock& operator=(ExecutableUseLock&&) noexcept = default;

 private:
  friend SysResult<ExecutableUseLock> hold_executable_use_lock();
  explicit ExecutableUseLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Takes the shared lock, waiting while an installer holds its exclusive probe (only for
// the moment of the probe).
SysResult<ExecutableUseLock> hold_executable_use_lock();

}  // namespace qvl::sys
