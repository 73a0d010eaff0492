// The update lease through the real qvl-update: taken by "prepare" on an install folder
// with nothing running, checked, dropped by "cancel".

#include <sys/file.h>

#include "file_lock.h"
#include "install/install_records.h"
#include "update_lease.h"
#include "updater_test_support.h"

namespace qvl::update::testing {
namespace {

TEST(UpdateLease, IsTakenOnceAndKeptByteForByteForItsOwner) {
  TempDir dir;
  // The take creates the missing install folder.
  auto install = dir / "install";  // made by the take
  WaitingChild installer, other;

  auto first = run_update(op("prepare", install, installer.pid()));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, "");
  const std::string bytes = text_of(install / ".qvl-update.json");
  EXPECT_EQ(bytes, lease_text(installer.pid(), started_of(installer.pid())));
  // The test's own lease_text and the updater's lease_json must produce the same bytes.
  EXPECT_EQ(bytes, lease_json(installer.pid(), started_of(installer.pid())));
  // The inode is recorded so the test can show the second take neither rewrites nor renames the
  // file; a rename would give a new inode.
  struct stat before {};
  ::stat((install / ".qvl-update.json").c_str(), &before);

  auto again = run_update(op("prepare", install, installer.pid()));
  EXPECT_EQ(again.status, 0) << again.err;
  struct stat after {};
  ::stat((install / ".qvl-update.json").c_str(), &after);
  EXPECT_EQ(text_of(install / ".qvl-update.json"), bytes);
  EXPECT_EQ(after.st_ino, before.st_ino) << "not even rewritten";

  // A second live owner is refused and the lease bytes stay as they were.
  auto refused = run_update(op("prepare", install, other.pid()));
  EXPECT_EQ(refused.status, 20);
  EXPECT_EQ(refused.err, "已有安装正在进行\n");
  EXPECT_EQ(text_of(install / ".qvl-update.json"), bytes);

  auto cancel_other = run_update(op("cancel", install, other.pid()));
  EXPECT_EQ(cancel_other.status, 20);
  EXPECT_EQ(cancel_other.err, "不能撤销其他安装器的更新\n");
  EXPECT_TRUE(fs::exists(install / ".qvl-update.json"));

  auto cancelled = run_update(op("cancel", install, installer.pid()));
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_EQ(cancelled.out + cancelled.err, "");
  EXPECT_FALSE(fs::exists(install / ".qvl-update.json"));
  // With no lease file left, a cancel still succeeds.
  EXPECT_EQ(run_update(op("cancel", install, installer.pid())).status, 0) << "nothing to drop";
  // The lock file outlives the lease, and no temporary record is left behind.
  EXPECT_TRUE(fs::exists(install / ".qvl-update.lock"));
  EXPECT_FALSE(fs::exists(install / ".qvl-update.tmp"));
}

TEST(UpdateLease, AStaleLeaseIsReplacedAndOnlyALiveOwnerPasses) {
  TempDir dir;
  const auto& install = dir.path();
  std::uint32_t ended_pid;
  std::uint64_t ended_started;
  {
    WaitingChild gone;
    ended_pid = gone.pid();
    ended_started = started_of(ended_pid);
  }
  dir.write(".qvl-update.json", lease_text(ended_pid, ended_started));
  // A leftover temporary file must not block the take, and it is gone afterwards (checked below).
  dir.write(".qvl-update.tmp", "left by a take that died");

  // The owner check: a lease whose process ended, or whose id now names a process with
  // another start time, is nobody's.
  EXPECT_EQ(check_lease_owner(install, ended_pid).error().message, kLeaseNotOwned);
  WaitingChild installer;
  // The recorded start time is off by one, standing for a process id that now belongs to another
  // process.
  dir.write(".qvl-update.json", lease_text(installer.pid(), started_of(installer.pid()) + 1));
  EXPECT_EQ(check_lease_owner(install, installer.pid()).error().message, kLeaseNotOwned);

  // An owner that is not running is refused before it can take the lease.
  auto exited = run_update(op("prepare", install, ended_pid));
  EXPECT_EQ(exited.status, 20);
  EXPECT_EQ(exited.err, "安装器进程已退出\n");

  auto taken = run_update(op("prepare", install, installer.pid()));
  ASSERT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(text_of(install / ".qvl-update.json"), lease_text(installer.pid(), started_of(installer.pid())));
  EXPECT_TRUE(check_lease_owner(install, installer.pid()));
  EXPECT_FALSE(fs::exists(install / ".qvl-update.tmp"));

  // A stale lease is dropped by a caller naming its process id, and by no one else.
  dir.write(".qvl-update.json", lease_text(ended_pid, ended_started));
  EXPECT_EQ(run_update(op("cancel", install, installer.pid())).err, "不能撤销其他安装器的更新\n");
  // A cancel does not need the owner to be alive, only to match the lease's owner.
  EXPECT_EQ(run_update(op("cancel", install, ended_pid)).status, 0);
  EXPECT_FALSE(fs::exists(install / ".qvl-update.json"));
}

TEST(UpdateLease, ARecordThatDoesNotReadOrAFolderThatCannotBeSeenFails) {
  TempDir dir;
  WaitingChild installer;
  dir.write("install/.qvl-update.json", "{\"owner\":1,");
  // The expected text is the lease reader's own message with a line feed, as "prepare" and
  // "cancel" both print it.
  const std::string reader = core::parse_lease("{\"owner\":1,").error() + "\n";
  for (const char* operation : {"prepare", "cancel"}) {
    auto run = run_update(op(operation, dir / "install", installer.pid()));
    EXPECT_EQ(run.status, 20) << operation;
    EXPECT_EQ(run.err, reader) << operation;
  }
  // Only "not found" means there is nothing to drop.
  fs::create_symlink("loop", dir / "loop");
  auto looped = run_update(op("cancel", dir / "loop", installer.pid()));
  EXPECT_EQ(looped.status, 20);
  EXPECT_EQ(looped.err, "Too many levels of symbolic links (os error 40)\n");
}

TEST(UpdateLease, CancelDeletesOnlyUnderTheLeaseLock) {
  TempDir dir;
  WaitingChild installer;
  dir.write(".qvl-update.json", lease_text(installer.pid(), started_of(installer.pid())));
  // Another installer in the middle of its take.
  auto held = sys::try_lock_file(dir / ".qvl-update.lock");
  ASSERT_TRUE(held && *held);
  auto run = run_update(op("cancel", dir.path(), installer.pid()));
  EXPECT_EQ(run.status, 20);
  // The lock is tried without waiting, so the cancel fails at once and the lease stays.
  EXPECT_EQ(run.err, "Resource temporarily unavailable (os error 11)\n");
  EXPECT_TRUE(fs::exists(dir / ".qvl-update.json"));
  held->reset();
  EXPECT_EQ(run_update(op("cancel", dir.path(), installer.pid())).status, 0);
  EXPECT_FALSE(fs::exists(dir / ".qvl-update.json"));
}

TEST(UpdateLease, APrepareBesideATakeInProgressSaysAnInstallIsRunning) {
  TempDir dir;
  WaitingChild installer;
  auto held = sys::try_lock_file(dir / ".qvl-update.lock");
  ASSERT_TRUE(held && *held);
  auto run = run_update(op("prepare", dir.path(), installer.pid()));
  EXPECT_EQ(run.status, 20);
  // Unlike a cancel, a take that meets a held lock reports that an install is running, and it
  // writes no lease.
  EXPECT_EQ(run.err, "已有安装正在进行\n");
  EXPECT_FALSE(fs::exists(dir / ".qvl-update.json"));
}

TEST(UpdateLease, OfTwoInstallersTakingAtOnceOneWins) {
  // Five rounds of two takes started together. Exactly one must win in each round.
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    WaitingChild a, b;
    Started first(built_program("qvl-update"), op("prepare", dir.path(), a.pid()));
    Started second(built_program("qvl-update"), op("prepare", dir.path(), b.pid()));
    Finished runs[2] = {first.finish(), second.finish()};
    int won = 0;
    for (const auto& run : runs) {
      if (run.status == 0) {
        ++won;
        continue;
      }
      EXPECT_EQ(run.status, 20);
      // Either text is accepted from the losing take.
      EXPECT_TRUE(run.err == "已有安装正在进行\n" || run.err == "Resource temporarily unavailable (os error 11)\n")
          << run.err;
    }
    EXPECT_EQ(won, 1);
    auto lease = core::parse_lease(text_of(dir / ".qvl-update.json"));
    ASSERT_TRUE(lease);
    // The lease left behind parses and names the winner, whichever of the two it was.
    EXPECT_TRUE(lease->owner == a.pid() || lease->owner == b.pid());
  }
}

}  // namespace
}  // namespace qvl::update::testing
