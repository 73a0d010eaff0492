/*
 * Checks that lock_vault_operation lets only one holder per vault at a time when a configuration
 * folder is given, and none at all when it is not. A refusal from the same process and one from
 * another process both come back as the busy text. The lock is keyed on the resolved vault, so
 * another spelling of the same folder is still refused. It is released when the holder's handle is
 * reset or the holding process exits. The fixture gives each test a fresh vault folder and a
 * configuration path that starts out absent.
 */
#include "vault/operation_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include "temp_dir.h"

namespace qvl::app {
namespace {

// The whole text fault_to_string gives for a refused lock; the tests compare against it exactly.
constexpr std::string_view kBusy = "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试";

class OperationLockTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(vault_); }

  testing::TempDir dir_;
  std::filesystem::path vault_ = dir_ / "vault";
  // Not created by SetUp, so a test can check that locking leaves it absent.
  std::optional<std::filesystem::path> config_ = dir_ / "config";
};

// With no configuration folder, both calls succeed with an empty handle: no lock is taken, so two
// callers never exclude each other.
TEST_F(OperationLockTest, WithoutAConfigurationFolderNothingIsLocked) {
  auto first = lock_vault_operation(std::nullopt, vault_.native());
  auto second = lock_vault_operation(std::nullopt, vault_.native());
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->has_value());
  EXPECT_FALSE(second->has_value());
  EXPECT_FALSE(std::filesystem::exists(*config_));
}

TEST_F(OperationLockTest, ASecondHandleOfThisProcessIsBusyAndAnotherSpellingIsTheSameVault) {
  auto first = lock_vault_operation(config_, vault_.native());
  ASSERT_TRUE(first) << core::fault_to_string(first.error());
  ASSERT_TRUE(first->has_value());
  // The trailing slash is another spelling of the same vault, and it is still refused.
  auto second = lock_vault_operation(config_, vault_.native() + "/");
  ASSERT_FALSE(second);
  EXPECT_EQ(core::fault_to_string(second.error()), kBusy);
  // Resetting the handle releases the lock, so the next call is granted.
  first->reset();
  EXPECT_TRUE(lock_vault_operation(config_, vault_.native()));
}

TEST_F(OperationLockTest, AnotherProcessHoldingTheLockIsBusy) {
  int ready[2];
  int hold[2];
  // Two pipes: "ready" carries the child's lock result to the test, and "hold" keeps the child
  // waiting until the test closes its write end.
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    auto lock = lock_vault_operation(config_, vault_.native());
    // 'y' is sent only for a real lock; a failure or an empty handle sends 'n', which fails the
    // check below.
    char state = lock && lock->has_value() ? 'y' : 'n';
    (void)::write(ready[1], &state, 1);
    char ignored;
    (void)::read(hold[0], &ignored, 1);  // holds the lock until the test closes the pipe
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char state = 0;
  // This read blocks until the child has locked, so the refusal below is tested while the child
  // holds the lock.
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'y');

  auto refused = lock_vault_operation(config_, vault_.native());
  ASSERT_FALSE(refused);
  EXPECT_EQ(core::fault_to_string(refused.error()), kBusy);

  ::close(hold[1]);
  int status = 0;
  // Waiting for the child ensures it has exited, and so released its lock, before the lock is
  // taken again.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ::close(ready[0]);
  EXPECT_TRUE(lock_vault_operation(config_, vault_.native()));
}

TEST_F(OperationLockTest, AVaultThatCannotBeResolvedGivesTheSystemTextAlone) {
  // "gone" is never created, so the vault cannot be resolved, and the refusal carries the system's
  // text with no prefix.
  auto refused = lock_vault_operation(config_, (dir_ / "gone").native());
  ASSERT_FALSE(refused);
  EXPECT_EQ(core::fault_to_string(refused.error()), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qvl::app
