/*
 * Tests acquire_vault_lock and acquire_session_lock, which take an exclusive lock per vault and
 * key on a file under config/agent-locks named by the vault hash and the key. A second holder in
 * this or another process gets APP_BUSY; a killed holder, release() or a destroyed VaultLock frees
 * the lock; and programs started meanwhile do not keep it. Aliases of one vault share one lock,
 * other keys and vaults do not, and the lock file is private and left as it is.
 */
#include "vault/vault_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "file_facts.h"
#include "temp_dir.h"
#include "vault/vault_hash.h"

extern char** environ;

namespace qvl::core {
namespace {

using qvl::testing::mode_of;
using qvl::testing::names_in;

const Fault kBusy = new_fault("APP_BUSY", "笔记库正在被另一操作使用，请稍后重试");

// Starts /bin/cat reading `input`: a program that lives until the input's last writer
// closes it, and that would keep any descriptor it inherited.
pid_t spawn_reader(int input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 puts the pipe's read end at cat's standard input; other descriptors pass to cat unless
  // close-on-exec, which is how the tests see whether the lock leaks.
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  char program[] = "/bin/cat";
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  int error = ::posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number rather than setting errno; callers get -1 on any failure.
  return error == 0 ? pid : -1;
}

// Each test forks before any thread exists; children leave with _exit only.
class VaultLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "vault");
    vault_.emplace(canonical_vault(dir_ / "vault").value());
  }

  Result<VaultLock> acquire(LockKey key = LockKey::kOperation) {
    return acquire_vault_lock(config_, *vault_, key);
  }

  testing::TempDir dir_;
  std::filesystem::path config_ = dir_ / "config";
  std::optional<CanonicalVault> vault_;
};

TEST_F(VaultLockTest, AnotherProcessIsBusyUntilTheHolderIsKilled) {
  int ready[2], input[2];
  // Both pipes are close-on-exec, so cat inherits only what dup2 places at 0; ready lets the child
  // report before the parent tries the lock.
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(input[1]);
    auto lock = acquire();
    // A program started by the holder must not carry the lock past the holder's death.
    char state = lock ? (spawn_reader(input[0]) > 0 ? 'r' : 's') : 'f';
    (void)::write(ready[1], &state, 1);
    // The holder never returns, so only the SIGKILL below ends it, and the lock goes with the
    // process, not with any destructor.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  ::close(input[0]);
  char state = 0;
  // Blocks until the child has locked and started cat, so the busy check below cannot run first.
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(state, 'r') << "the holder could not lock ('f') or start its program ('s')";

  auto while_held = acquire();
  ASSERT_FALSE(while_held);
  EXPECT_EQ(while_held.error(), kBusy);

  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFSIGNALED(status));

  // The holder's program still runs: it reads until we close its input.
  auto after_kill = acquire();
  // Success while cat still runs shows that no descriptor holding the lock outlived the holder in
  // cat.
  EXPECT_TRUE(after_kill) << fault_to_string(after_kill.error());
  ::close(input[1]);
}

TEST_F(VaultLockTest, ASecondHandleInTheSameProcessIsBusyUntilReleased) {
  auto first = acquire();
  ASSERT_TRUE(first) << fault_to_string(first.error());
  auto second = acquire();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kBusy);

  // release() frees the lock while first is still in scope.
  first->release();
  auto third = acquire();
  ASSERT_TRUE(third);
  {
    // Destroying the VaultLock that owns the lock frees it, and the moved-from third, still in
    // scope, holds nothing.
    VaultLock dropped = std::move(*third);
  }
  EXPECT_TRUE(acquire());
}

TEST_F(VaultLockTest, AProgramStartedWhileHeldDoesNotKeepTheLock) {
  auto lock = acquire();
  ASSERT_TRUE(lock);
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  // cat starts while the lock is held; after release the lock must be free even though cat is
  // still alive.
  pid_t program = spawn_reader(input[0]);
  ::close(input[0]);
  ASSERT_GT(program, 0);

  lock->release();
  auto again = acquire();
  EXPECT_TRUE(again) << fault_to_string(again.error());

  ::close(input[1]);
  int status = 0;
  // Closing the write end gives cat end of input so it exits, and waitpid reaps it.
  ASSERT_EQ(::waitpid(program, &status, 0), program);
}

TEST_F(VaultLockTest, KeysAndVaultsAreIndependent) {
  std::filesystem::create_directory(dir_ / "other");
  auto other = canonical_vault(dir_ / "other").value();
  auto operation = acquire(LockKey::kOperation);
  ASSERT_TRUE(operation);
  auto session = acquire(LockKey::kSession);
  EXPECT_TRUE(session) << fault_to_string(session.error());
  EXPECT_TRUE(acquire_vault_lock(config_, other, LockKey::kOperation));
}

TEST_F(VaultLockTest, OneVaultUnderTwoNamesIsOneLock) {
  std::filesystem::create_directory_symlink(dir_ / "vault", dir_ / "alias");
  auto lock = acquire(LockKey::kSession);
  ASSERT_TRUE(lock);

  // Canonicalisation removes both the link and the trailing "/", so the alias maps to the same
  // hash and lock file; acquire_session_lock canonicalises its raw path itself.
  auto through_alias = acquire_vault_lock(config_, canonical_vault(dir_ / "alias/").value(), LockKey::kSession);
  ASSERT_FALSE(through_alias);
  EXPECT_EQ(through_alias.error(), kBusy);
  auto session = acquire_session_lock(config_, dir_ / "alias");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), kBusy);
}

TEST_F(VaultLockTest, TheLockFileIsPrivateAndOutlivesTheLockUnchanged) {
  auto file = config_ / "agent-locks" / (vault_hash(*vault_) + "-operation.lock");
  EXPECT_EQ(vault_lock_path(config_, *vault_, LockKey::kOperation), file);
  EXPECT_EQ(vault_lock_path(config_, *vault_, LockKey::kSession).filename(),
            vault_hash(*vault_) + "-session.lock");
  {
    auto lock = acquire();
    ASSERT_TRUE(lock);
  }
  // The lock writes nothing into the file and leaves it in place once the lock is gone.
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(config_ / "agent-locks"), 0700u);

  // A non-empty file still locks, and its bytes are left as they were.
  dir_.write(std::filesystem::relative(file, dir_.path()).string(), "left by hand");
  ASSERT_TRUE(acquire());
  EXPECT_EQ(testing::TempDir::read_file(file), "left by hand");
}

TEST_F(VaultLockTest, OnlyABusyLockIsAppBusy) {
  // The lock file's name taken by a folder: opening fails, which is not "busy".
  std::filesystem::create_directories(vault_lock_path(config_, *vault_, LockKey::kOperation));
  auto blocked = acquire();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), new_fault("IO_ERROR", "Is a directory (os error 21)"));

  // A link at the lock file's name is not followed.
  dir_.write("elsewhere", "");
  std::filesystem::create_symlink(dir_ / "elsewhere", vault_lock_path(config_, *vault_, LockKey::kSession));
  auto linked = acquire(LockKey::kSession);
  ASSERT_FALSE(linked);
  // Error 40 is ELOOP, which open reports on Linux when told not to follow a final symbolic link.
  EXPECT_EQ(linked.error(), new_fault("IO_ERROR", "Too many levels of symbolic links (os error 40)"));

  // The lock folder cannot be made.
  testing::TempDir other;
  other.write("config", "a file");
  auto no_folder = acquire_vault_lock(other / "config", *vault_, LockKey::kOperation);
  ASSERT_FALSE(no_folder);
  // "config" is a regular file here, so the agent-locks folder cannot be created inside it.
  EXPECT_EQ(no_folder.error(), new_fault("IO_ERROR", "Not a directory (os error 20)"));
}

TEST_F(VaultLockTest, ASessionLockNeedsAVaultThatResolves) {
  auto missing = acquire_session_lock(config_, dir_ / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), new_fault("IO_ERROR", "No such file or directory (os error 2)"));

  // "vault/." canonicalises to the vault from SetUp, so the session lock file appears where
  // vault_lock_path puts it for vault_.
  auto session = acquire_session_lock(config_, dir_ / "vault/.");
  ASSERT_TRUE(session);
  EXPECT_TRUE(std::filesystem::exists(vault_lock_path(config_, *vault_, LockKey::kSession)));
}

}  // namespace
}  // namespace qvl::core
