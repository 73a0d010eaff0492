/*
 * Tests how binding the agent to a vault folder handles the session lock, the stored access grant
 * and the binding record. Each test starts from a fresh config folder, two vault folders and a new
 * agent state. grant_for writes an enabled grant straight through save_access, and lock_is_free
 * checks whether this process can take a vault's session lock at that moment. BindProbe runs
 * qvl-bind-probe as a separate process so that another process can hold a vault. The probe reports
 * one answer line on its output pipe and lets go when its input is closed.
 */
#include "agent/agent_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "temp_dir.h"
#include "file_stamp.h"
#include "vault/access.h"
#include "vault/binding_record.h"
#include "vault/vault_lock.h"

// The spawned probe is given this process's environment, passed explicitly to posix_spawn below.
extern char** environ;

namespace qvl::app {
namespace {

using qvl::testing::TempDir;

// qvl-bind-probe in a process of its own: binds a vault and holds it until closed.
class BindProbe {
 public:
  BindProbe(const std::filesystem::path& config_dir, const std::filesystem::path& vault) {
    int input[2], output[2];
    // O_CLOEXEC keeps the test's own pipe ends out of the child. Only the dup2 copies on 0 and 1
    // survive, so closing input_ here is enough to end the probe's input.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard input reads from input[0] and standard output writes into output[1].
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::string program = std::string(std::getenv("QVL_TEST_BIN_DIR")) + "/qvl-bind-probe";
    std::string config = config_dir.string(), folder = vault.string();
    char* argv[] = {program.data(), config.data(), folder.data(), nullptr};
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // The child-side ends were closed just above, so only these two ends remain open in this
    // process.
    input_ = input[1];
    output_ = output[0];
    if (rc != 0) throw std::runtime_error("posix_spawn " + program);
  }
  ~BindProbe() {
    // The probe is waited for before its output pipe is closed, so its lock is already gone when
    // the object is.
    close();
    ::close(output_);
  }
  // The probe's one line: "bound" or the fault.
  std::string answer() {
    std::string line;
    char c;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Ends the probe and waits for it, so its lock is gone.
  void close() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    // Closing the input ends the probe's read loop, and waitpid then blocks until the probe has
    // exited.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Ends its input without waiting: the probe lets go moments later.
  void let_go() {
    // pid_ is left set, so the destructor's close() still reaps the process.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

class AgentBinding : public ::testing::Test {
 protected:
  TempDir root;
  std::filesystem::path config_dir = root / "config";
  std::filesystem::path first = make("first");
  std::filesystem::path second = make("second");
  std::shared_ptr<AgentState> state = new_agent_state(config_dir);

  std::filesystem::path make(std::string_view name) {
    std::filesystem::create_directories(root / name);
    return root / name;
  }
  core::Access grant_for(const std::filesystem::path& vault) {
    auto access = core::default_access();
    access.enabled = true;
    access.vault_path = vault.string();
    // The grant is saved without going through the agent state, and the returned grant carries its
    // token and generation.
    auto saved = core::save_access(config_dir, access);
    EXPECT_TRUE(saved);
    return *saved;
  }
  bool lock_is_free(const std::filesystem::path& vault) {
    return core::acquire_session_lock(config_dir, vault).has_value();
  }
};

TEST_F(AgentBinding, SameVaultInAnotherSpellingChangesNothing) {
  auto grant = grant_for(first);
  ASSERT_TRUE(bind_agent_vault(*state, first.string()));
  EXPECT_EQ(core::load_access(config_dir), grant) << "a grant for this very vault is left untouched";
  std::filesystem::create_directory_symlink(first, root / "link");
  // A trailing slash, a symlink and a detour through `second/..` all resolve to `first`. None of
  // them may rebind, rewrite the grant or release the lock.
  for (auto spelling : {first.string() + "/", (root / "link").string(), (root / "second/../first").string()}) {
    ASSERT_TRUE(bind_agent_vault(*state, spelling)) << spelling;
    EXPECT_EQ(state->bound_vault()->path(), first);
  }
  EXPECT_EQ(core::load_access(config_dir), grant);
  EXPECT_FALSE(lock_is_free(first));
}

TEST_F(AgentBinding, AnotherVaultSwitchesTheFirstVaultsGrantOffAndMovesTheLock) {
  auto grant = grant_for(first);
  ASSERT_TRUE(bind_agent_vault(*state, first.string()));
  ASSERT_TRUE(bind_agent_vault(*state, second.string()));
  auto after = core::load_access(config_dir);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->enabled);
  // Moving to another vault renews the token and the generation, so requests made under the old
  // grant are refused.
  EXPECT_NE(after->generation, grant.generation);
  EXPECT_NE(after->token, grant.token);
  EXPECT_EQ(state->bound_vault()->path(), second);
  EXPECT_TRUE(lock_is_free(first));
  EXPECT_FALSE(lock_is_free(second));

  // A grant whose folder is gone names no vault: switched off by the next binding.
  auto third = make("third");
  // The grant names `third`, but that folder is removed before the next bind.
  grant_for(third);
  std::filesystem::remove(third);
  ASSERT_TRUE(bind_agent_vault(*state, first.string()));
  EXPECT_FALSE(core::load_access(config_dir)->enabled);
}

// The record's stamp tells a launcher whether the binding changed since it last asked.
TEST_F(AgentBinding, EveryChangeOfTheBindingRewritesItsRecord) {
  const auto record = config_dir / core::kBindingRecordFileName;
  auto stamp = [&] { return sys::stamp_file(record); };
  grant_for(first);
  ASSERT_TRUE(bind_agent_vault(*state, first.string()));
  auto bound = stamp();
  ASSERT_TRUE(bound) << "the first binding writes it";
  // The record must be readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(record).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(bind_agent_vault(*state, (first / ".").string()));
  EXPECT_EQ(stamp()->stamp, bound->stamp) << "the same vault again changes nothing";
  // Both a different vault and the empty path, which unbinds, must change the record's stamp.
  for (const std::string& next : {second.string(), std::string()}) {
    auto before = stamp();
    ASSERT_TRUE(bind_agent_vault(*state, next)) << next;
    ASSERT_TRUE(stamp()) << next;
    EXPECT_NE(stamp()->stamp, before->stamp) << next;
  }
  // Another program start binds afresh.
  auto restarted = new_agent_state(config_dir);
  auto before = stamp();
  // A new state has no binding yet, so binding the same vault again still rewrites the record.
  ASSERT_TRUE(bind_agent_vault(*restarted, first.string()));
  EXPECT_NE(stamp()->stamp, before->stamp);
}

TEST_F(AgentBinding, FailureKeepsThePreviousBinding) {
  ASSERT_TRUE(bind_agent_vault(*state, first.string()));
  auto missing = bind_agent_vault(*state, (root / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), core::new_fault(kIoError, "No such file or directory (os error 2)"));
  // `enabled` stored as a number makes the grant unreadable, so the bind to `second` fails with a
  // config error.
  root.write("config/agent-access.json", "{\"enabled\": 1}");
  auto damaged = bind_agent_vault(*state, second.string());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().code, kConfigError);
  EXPECT_EQ(state->bound_vault()->path(), first);
  EXPECT_FALSE(lock_is_free(first));
  EXPECT_TRUE(lock_is_free(second)) << "the failed attempt let its lock go";
}

TEST_F(AgentBinding, EmptyPathUnbindsReleasesTheLockAndSwitchesTheGrantOff) {
  grant_for(first);
  ASSERT_TRUE(bind_agent_vault(*state, first.string()));
  ASSERT_TRUE(bind_agent_vault(*state, ""));
  EXPECT_FALSE(state->bound_vault());
  EXPECT_TRUE(lock_is_free(first));
  EXPECT_FALSE(core::load_access(config_dir)->enabled);
  // With the grant already off, only the binding goes (there is none): nothing written.
  auto grant = core::load_access(config_dir);
  ASSERT_TRUE(bind_agent_vault(*state, ""));
  EXPECT_EQ(core::load_access(config_dir), grant);
}

TEST_F(AgentBinding, TwoProcessesCannotBothBindOneVault) {
  BindProbe other(config_dir, first);
  ASSERT_EQ(other.answer(), "bound");
  // `first` is held by the probe, so this process binds `second` instead. It then tries `first`,
  // which must fail as busy and leave the binding on `second`.
  ASSERT_TRUE(bind_agent_vault(*state, second.string()));
  auto busy = bind_agent_vault(*state, first.string());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), core::new_fault(kAppBusy, core::kVaultBusyMessage));
  EXPECT_EQ(state->bound_vault()->path(), second);

  // And the other way round: this process holds `second`.
  BindProbe late(config_dir, second);
  EXPECT_EQ(late.answer(), "APP_BUSY: " + std::string(core::kVaultBusyMessage));
}

TEST_F(AgentBinding, WaitsForAShortlyHeldSessionLock) {
  BindProbe tool_server(config_dir, first);
  ASSERT_EQ(tool_server.answer(), "bound");
  // The other process lets go well inside the patience a bind grants.
  std::thread finishing([&] {
    // The bind waits up to kSessionLockPatience, and the probe lets go after a tenth of that time.
    std::this_thread::sleep_for(kSessionLockPatience / 10);
    tool_server.let_go();
  });
  auto bound = bind_agent_vault(*state, first.string());
  // The thread is joined before the assertion, because leaving it joinable when the test returns
  // early would terminate the process.
  finishing.join();
  ASSERT_TRUE(bound) << bound.error().message;
  EXPECT_EQ(state->bound_vault()->path(), first);
}

}  // namespace
}  // namespace qvl::app
