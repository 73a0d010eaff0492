/*
 * Gets an install ready for an update. It refuses while the desktop program is busy, takes the
 * lease, and decides whether the launcher must change. A busy launcher that must change is asked
 * how it coordinates. It then polls every kPollInterval until all programs are free or the wait
 * limit passes.
 */
#include "prepare_update.h"

#include <chrono>
#include <thread>

#include "file_free.h"
#include "install/program_names.h"
#include "launcher_banner.h"
#include "update_lease.h"
#include "version_folder.h"

namespace qvl::update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(200);

std::unexpected<ExitFailure> outcome(int code, std::string_view text) {
  return std::unexpected(ExitFailure{code, std::string(text)});
}

// More than `limit` seconds, counted in whole seconds so that no limit up to 2^64-1
// overflows into an immediate time-out: T whole seconds and any fraction beyond is more.
bool past_limit(Clock::duration elapsed, std::uint64_t limit) {
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  auto seconds = static_cast<std::uint64_t>(whole.count() < 0 ? 0 : whole.count());
  // For a limit of 5: 5.3 s gives whole 5, equal, and the fraction is more, so true. Exactly 5.0 s
  // is false, and 6 s is true. A negative count is clamped to 0.
  if (seconds != limit) return seconds > limit;
  return elapsed > whole;
}

}  // namespace

UpdateResult<void> prepare_update(const fs::path& install, std::uint32_t owner,
                                  const std::optional<fs::path>& new_launcher,
                                  std::uint64_t wait_seconds) {
  fs::path app = install / core::kAppProgram;
  fs::path launcher = install / core::kLauncherProgram;

  auto app_free = is_file_free(app);
  if (!app_free) return std::unexpected(app_free.error());
  // The desktop check comes before the take, so a running desktop program leaves no lease behind.
  if (!*app_free) return outcome(kExitAppRunning, kAppRunning);

  if (auto taken = acquire_update_lease(install, owner); !taken) return taken;

  bool kept = false;
  if (new_launcher) {
    auto unchanged = launcher_unchanged(install, *new_launcher);
    if (!unchanged) return std::unexpected(unchanged.error());
    kept = *unchanged;
  }

  if (!kept) {
    auto launcher_free = is_file_free(launcher);
    if (!launcher_free) return std::unexpected(launcher_free.error());
    if (!*launcher_free) {
      // A busy launcher answering Launcher stays connected, so it must be disconnected by hand. A
      // ToolServer launcher leaves by itself, so the wait follows. Any other answer cannot be
      // coordinated.
      switch (ask_update_protocol(launcher)) {
        case UpdateProtocol::Launcher: return outcome(kExitLauncherInUse, kLauncherMustChange);
        case UpdateProtocol::ToolServer: break;  // it exits by itself on the lease
        case UpdateProtocol::NotStarted:
        case UpdateProtocol::Other: return outcome(kExitNotCoordinated, kNotCoordinated);
      }
    }
  }

  auto start = Clock::now();
  for (;;) {
    bool busy = false;
    auto free = is_file_free(app);
    if (!free) return std::unexpected(free.error());
    busy = !*free;
    // Each round stops at the first busy finding: launcher only after a free app, servers only
    // after both.
    if (!busy && !kept) {
      free = is_file_free(launcher);
      if (!free) return std::unexpected(free.error());
      busy = !*free;
    }
    if (!busy) {
      free = all_servers_free(install);
      if (!free) return std::unexpected(free.error());
      if (*free) return {};
    }
    // The limit is checked after a busy round, so with wait_seconds 0 one full probe still runs.
    if (past_limit(Clock::now() - start, wait_seconds)) {
      return outcome(kExitNotCoordinated, kStillInUse);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace qvl::update
