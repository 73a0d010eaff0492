#pragma once

#include "os_error.h"
#include "unique_fd.h"

namespace qvl::sys {

// A descriptor that becomes readable once raised, so that one wait_ready can wait for a
// descriptor and for a stop at once, whatever kind of descriptor that is. Raising is
// async-signal-safe and may come from any thread; raised stays raised until cleared.
// A default-constructed signal is none: it is never raised and waits ignore it.
class StopSignal {
 public:
  StopSignal() = default;
  static SysResult<StopSignal> open();

  void raise() const noexcept;
  // Takes the raise back (for a signal that is used more than once, such as a nudge).
  void clear() const noexcept;

  int descriptor() const noexcept { return fd_.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(fd_); }

 private:
  explicit StopSignal(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace qvl::sys
