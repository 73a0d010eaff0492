/*
 * Waits in poll(2) on a descriptor, a stop signal and an optional nudge. Each pass recomputes the
 * time left, so interrupted or capped waits resume with the right remainder.
 */
#include "wait_ready.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace qvl::sys {

// The enum values go to poll unchanged, so they must equal its event bits.
static_assert(static_cast<short>(ReadyFor::input) == POLLIN);
static_assert(static_cast<short>(ReadyFor::output) == POLLOUT);

SysResult<Readiness> wait_ready(int fd, ReadyFor events, const StopSignal& stop,
                                std::optional<std::chrono::steady_clock::time_point> deadline,
                                const StopSignal* nudge) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      // Rounded up, so 0.4 ms left still sleeps 1 ms instead of spinning on a zero timeout.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Readiness::timed_out;
      // Capped at 60 s so that it fits an int; the loop then waits again.
      timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    }
    // A signal that is none takes part as -1, which poll skips.
    pollfd fds[3] = {{fd, static_cast<short>(events), 0},
                     {stop.descriptor(), POLLIN, 0},
                     {nudge ? nudge->descriptor() : -1, POLLIN, 0}};
    int count = ::poll(fds, 3, timeout);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OsError::last());
    }
    if (count == 0) continue;  // the loop head decides whether the deadline passed
    if (fds[1].revents != 0) return Readiness::stopped;
    if (fds[2].revents != 0) {
      // Cleared even when the descriptor is ready too, which then answers ready.
      nudge->clear();
      if (fds[0].revents == 0) return Readiness::nudged;
    }
    if (fds[0].revents != 0) return Readiness::ready;
  }
}

bool hung_up_now(int fd, ReadyFor events) {
  pollfd watch{fd, static_cast<short>(events), 0};
  return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace qvl::sys
