#pragma once

#include "os_error.h"

namespace qvl::sys {

// The cooperative sign that this program is running: a shared flock(LOCK_SH) on its own
// executable (/proc/self/exe, O_RDONLY|O_CLOEXEC), held until the process ends. The
// update installer probes a program with LOCK_EX|LOCK_NB before it replaces the file.
// The descriptor is close-on-exec, so a child never keeps its parent's program "in use".
class ExecutableUseLock {
 public:
  ExecutableUseLock(ExecutableUseLock&& other) noexcept;
  ExecutableUseLock& operator=(ExecutableUseLock&& other) noexcept;
  ExecutableUseLock(const ExecutableUseLock&) = delete;
  ExecutableUseLock& operator=(const ExecutableUseLock&) = delete;
  ~ExecutableUseLock();

 private:
  friend SysResult<ExecutableUseLock> hold_executable_use_lock();
  explicit ExecutableUseLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the shared lock, waiting while an installer holds its exclusive probe (which it
// holds only for the moment of the probe).
SysResult<ExecutableUseLock> hold_executable_use_lock();

}  // namespace qvl::sys
