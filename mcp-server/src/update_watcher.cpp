#include "update_watcher.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "install/install_check.h"

namespace qvl::server {
namespace {

// Waits `period` unless stopped first; true when the watch should go on.
bool pause(const std::stop_token& stop, std::chrono::milliseconds period) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, period, [] { return false; });
  return !stop.stop_requested();
}

bool update_seen(const UpdateWatch& watch) {
  auto live = core::update_in_progress(watch.install);
  // A lease that cannot be judged counts as an update: the installer may be writing it.
  return !live || *live || watch.gate->draining();
}

void write_notice() {
  std::string line = std::string(kUpdateNotice) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void update_watcher(std::stop_token stop, UpdateWatch watch) {
  while (!update_seen(watch)) {
    if (!pause(stop, kLeasePollInterval)) return;
  }
  bool waited = false;
  while (!watch.gate->drain()) {
    waited = true;
    if (!pause(stop, kDrainPollInterval)) return;
  }
  // A call gives its slot back when its handler returns, a moment before the library
  // writes its answer; stopping the service in that moment would drop the answer of the
  // very call the drain waited for. The gate admits nothing more, so one more period
  // costs nothing but that moment.
  if (waited && !pause(stop, kDrainPollInterval)) return;
  if (stop.stop_requested()) return;
  write_notice();
  watch.stop_service();
}

}  // namespace qvl::server
