#pragma once

#include <chrono>
#include <optional>

#include "os_error.h"
#include "stop_signal.h"

namespace qvl::sys {

// What a descriptor can be waited for (poll(2) events).
enum class ReadyFor : short { input = 0x001, output = 0x004 };

enum class Readiness {
  ready,      // the descriptor is ready, or in error or hung up (the next call says which)
  stopped,    // `stop` was raised
  nudged,     // `nudge` was raised while the descriptor was not ready; it is cleared
  timed_out,  // the deadline passed first
};

// Waits until `fd` is ready for `events`, `stop` is raised, `nudge` (when given) is
// raised or the deadline (when given) passes. A raised stop wins over a ready descriptor.
// Interrupted waits are resumed; only a failing poll(2) is an error.
SysResult<Readiness> wait_ready(int fd, ReadyFor events, const StopSignal& stop,
                                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                                const StopSignal* nudge = nullptr);

// Whether `fd` has already hung up or is in error, without waiting: its peer closed its
// end (a pipe's reader or writer gone, a socket shut down) or it is no open descriptor.
bool hung_up_now(int fd, ReadyFor events);

}  // namespace qvl::sys
