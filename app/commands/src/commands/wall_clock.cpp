/*
 * Supplies the system clock as a WallClock and turns time points into Unix seconds.
 */
#include "commands/wall_clock.h"

namespace qvl::app {

WallClock system_wall_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  // Clamping keeps a negative count from wrapping.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace qvl::app
