/*
 * Checks launcher_update_in_progress against a .qvl-update.json lease in a temporary folder. A
 * lease counts only while a running process has the owner's pid and the recorded start time. A
 * real child process serves as the owner while it runs, after it exits and after it is reaped.
 * Unreadable leases give exactly core::parse_lease's error, and a folder at that path is refused.
 */
#include "launcher_update_in_progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install/install_records.h"
#include "launcher_test_support.h"
#include "process_identity.h"
#include "temp_dir.h"

namespace qvl::launcher {
namespace {

namespace fs = std::filesystem;

void write_lease(const qvl::testing::TempDir& dir, std::uint64_t owner, std::uint64_t started) {
  dir.write(".qvl-update.json", R"({"owner":)" + std::to_string(owner) + R"(,"started":)" +
                                    std::to_string(started) + "}");
}

// Throws when the process is not running, so no lease is ever written for a missing process.
std::uint64_t started_at(std::uint32_t pid) {
  auto identity = sys::process_identity(pid);
  if (!identity || !identity->running) throw std::runtime_error("process not running");
  return identity->started;
}

TEST(LauncherUpdateInProgress, FollowsTheLeaseOwnerThroughItsLife) {
  qvl::testing::TempDir dir;
  EXPECT_EQ(launcher_update_in_progress(dir.path()), false);  // no lease file

  {
    testing::Child installer;
    std::uint64_t started = started_at(installer.pid());
    write_lease(dir, installer.pid(), started);
    EXPECT_EQ(launcher_update_in_progress(dir.path()), true);

    // Its id now naming a process started at another time: not the installer.
    write_lease(dir, installer.pid(), started + 1);
    EXPECT_EQ(launcher_update_in_progress(dir.path()), false);

    write_lease(dir, installer.pid(), started);
    installer.end();
    // The child has exited but has not been reaped, so its pid still exists, yet the lease must
    // not count.
    installer.wait_exited_unreaped();
    EXPECT_EQ(launcher_update_in_progress(dir.path()), false);  // ended, not yet reaped
    installer.reap();
    EXPECT_EQ(launcher_update_in_progress(dir.path()), false);  // gone
  }
  // The check only reads the lease and never removes it.
  EXPECT_TRUE(fs::exists(dir / ".qvl-update.json"));  // a stale lease is left alone

  std::uint32_t self = sys::current_process_id();
  write_lease(dir, self, started_at(self));
  EXPECT_EQ(launcher_update_in_progress(dir.path()), true);
}

TEST(LauncherUpdateInProgress, FailsRatherThanGuessOnAnUnreadableLease) {
  struct Case {
    std::string name;
    std::string lease;
  };
  // 4294967296 is one past the largest std::uint32_t, so it cannot be a process id.
  for (const Case& c : {Case{"not JSON", "{\"owner\":"}, Case{"empty", ""},
                        Case{"owner too large", R"({"owner":4294967296,"started":1})"},
                        Case{"started missing", R"({"owner":1})"},
                        Case{"owner given twice", R"({"owner":1,"owner":2,"started":1})"}}) {
    qvl::testing::TempDir dir;
    dir.write(".qvl-update.json", c.lease);
    auto r = launcher_update_in_progress(dir.path());
    ASSERT_FALSE(r) << c.name;
    // Comparing against parse_lease on the same text shows the launcher passes the parse error on
    // unchanged.
    EXPECT_EQ(r.error(), core::parse_lease(c.lease).error()) << c.name;
  }

  qvl::testing::TempDir dir;
  fs::create_directory(dir / ".qvl-update.json");
  auto r = launcher_update_in_progress(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not a regular file");
}

}  // namespace
}  // namespace qvl::launcher
