#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qvl::app {

// Where "now" comes from for what the program stamps with the time of day (the link
// index's and the WebDAV record's times, print page names). The start-up hands the
// system clock to every registration; a test hands its own. Time-outs and waits keep
// the steady clock and take nothing from here.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The system clock.
WallClock system_wall_clock();

// The whole seconds since 1970 of `at`; 0 for a time before then.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point at);

}  // namespace qvl::app
