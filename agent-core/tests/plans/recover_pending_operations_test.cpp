#include "plans/recover_pending_operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <filesystem>

#include "base/identifier.h"
#include "commit_fixture.h"
#include "base/json_writer.h"
#include "plans/roll_back_operation.h"
#include "vault/vault_lock.h"

extern char** environ;

namespace qvl::core {
namespace {

using namespace qvl::core::commit_testing;
using qvl::testing::TempDir;

constexpr const char* kConfigVar = "QVL_RECOVERY_TEST_CONFIG";
constexpr const char* kVaultVar = "QVL_RECOVERY_TEST_VAULT";
constexpr const char* kExpectVar = "QVL_RECOVERY_TEST_EXPECT";

// A commit in a child process, holding the vault's lock as every caller does, that stops
// just before it writes change `stop_at` and waits there until it is killed.
class StoppedCommit {
 public:
  StoppedCommit(const CommitVault& v, Plan plan, std::size_t stop_at) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      auto lock = acquire_vault_lock(v.config, v.vault, LockKey::kOperation);
      if (!lock) ::_exit(2);
      qvl::testing::FaultyCommitFiles files([&](std::size_t index) -> Result<void> {
        if (index == stop_at) {
          char c = 'x';
          if (::write(ready[1], &c, 1) != 1) ::_exit(3);
          ::read(hold[0], &c, 1);  // answers only when the test is gone
          ::_exit(4);
        }
        return {};
      });
      auto committed = v.commit(std::move(plan), files);
      ::_exit(committed ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char c;
    reached_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~StoppedCommit() {
    if (hold_ >= 0) ::close(hold_);
  }

  bool reached() const { return reached_; }

  // SIGKILL: no destructor, no handler, nothing of the commit's own runs after it.
  bool kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool reached_ = false;
};

// Runs the recovery in a new process: this test program again, started afresh, running
// only CrashRecovery.DISABLED_RecoverInThisProcess. Answers its exit status.
int recover_in_new_process(const CommitVault& v, const std::string& expected_fault) {
  std::string exe = fs::read_symlink("/proc/self/exe").native();
  std::string filter = "--gtest_filter=CrashRecovery.DISABLED_RecoverInThisProcess";
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv{exe.data(), filter.data(), disabled.data(), nullptr};
  ::setenv(kConfigVar, v.config.c_str(), 1);
  ::setenv(kVaultVar, v.vault.text().c_str(), 1);
  ::setenv(kExpectVar, expected_fault.c_str(), 1);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
  ::unsetenv(kConfigVar);
  ::unsetenv(kVaultVar);
  ::unsetenv(kExpectVar);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The second half of the crash tests, in the new process: what the next tool call does
// first, under the vault's lock, which the killed process must not have left held.
TEST(CrashRecovery, DISABLED_RecoverInThisProcess) {
  const char* config = std::getenv(kConfigVar);
  const char* vault_path = std::getenv(kVaultVar);
  const char* expected = std::getenv(kExpectVar);
  ASSERT_TRUE(config && vault_path && expected);
  auto vault = canonical_vault(vault_path);
  ASSERT_TRUE(vault);
  auto lock = acquire_vault_lock(config, *vault, LockKey::kOperation);
  ASSERT_TRUE(lock) << fault_to_string(lock.error());
  auto recovered = recover_pending_operations(config, *vault);
  if (std::string(expected).empty()) {
    EXPECT_TRUE(recovered) << fault_to_string(recovered.error());
  } else {
    ASSERT_FALSE(recovered);
    EXPECT_EQ(fault_to_string(recovered.error()), expected);
  }
}

TEST(CrashRecovery, ACommitKilledHalfwayIsUndoneByTheNextProcess) {
  CommitVault v;
  FiveFiles::seed(v);
  Snapshot before = v.snapshot();
  {
    StoppedCommit child(v, FiveFiles::plan(v, "op-1"), 2);
    ASSERT_TRUE(child.reached());
    ASSERT_TRUE(child.kill());
  }
  // Killed with two files written and the record pending.
  EXPECT_EQ(v.read("a.md"), "# A 改\n");
  EXPECT_EQ(v.read("新分类/b.md"), "# B\n");
  EXPECT_EQ(v.read("c.md"), "# C\n");
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::Pending);

  ASSERT_EQ(recover_in_new_process(v, ""), 0);
  EXPECT_EQ(v.snapshot(), before);
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
  EXPECT_FALSE(v.marked_pending("op-1"));

  auto again = v.commit(FiveFiles::plan(v, "op-1"));
  ASSERT_TRUE(again) << fault_to_string(again.error());
  EXPECT_EQ(v.read("资料/d.md"), "d 新\n");
}

TEST(CrashRecovery, AFileChangedAfterTheCrashKeepsTheRecordUntilRepaired) {
  CommitVault v;
  FiveFiles::seed(v);
  Snapshot before = v.snapshot();
  {
    StoppedCommit child(v, FiveFiles::plan(v, "op-1"), 2);
    ASSERT_TRUE(child.reached());
    ASSERT_TRUE(child.kill());
  }
  // The user's editor saves over a note the commit had already written.
  v.write("a.md", "用户的新内容\n");

  const std::string conflict = "RECOVERY_CONFLICT: 文件已被其他程序修改，保留恢复记录，请人工检查";
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(recover_in_new_process(v, conflict), 0);
    EXPECT_EQ(v.read("a.md"), "用户的新内容\n");
    EXPECT_EQ(v.record("op-1")->status, PlanStatus::Pending);
    EXPECT_TRUE(v.marked_pending("op-1"));
  }

  // A person puts the note back as it was; the next call completes the rollback.
  v.write("a.md", "# A\n");
  ASSERT_EQ(recover_in_new_process(v, ""), 0);
  EXPECT_EQ(v.snapshot(), before);
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
}

TEST(RecoverPendingOperations, RollsBackOnlyPendingRecords) {
  CommitVault v;
  EXPECT_TRUE(recover_pending_operations(v.config, v.vault));  // no history yet

  // A committed operation whose note the user has edited since, a stored preview and a
  // rolled-back trace are history, not work to undo.
  v.write("a.md", "A");
  ASSERT_TRUE(v.commit(v.plan("done", {make_change("a.md", "A", "A 新")})));
  v.write("a.md", "用户改过");
  for (auto [id, status] :
       {std::pair{"preview", PlanStatus::Planned}, std::pair{"undone", PlanStatus::RolledBack}}) {
    Plan plan = v.plan(id, {make_change("a.md", "用户改过", "别的")});
    plan.status = status;
    ASSERT_TRUE(save_operation_record(v.config, v.vault, plan));
  }
  // Two interrupted ones.
  v.write("x.md", "X 新");
  v.write("y.md", "Y 新");
  for (auto [id, path] : {std::pair{"p-2", "y.md"}, std::pair{"p-1", "x.md"}}) {
    std::string name = path;
    Plan plan = v.plan(id, {make_change(name, name + " 旧", name == "x.md" ? "X 新" : "Y 新")});
    plan.status = PlanStatus::Pending;
    ASSERT_TRUE(save_operation_record(v.config, v.vault, plan));
  }
  Snapshot history = snapshot_of(history_dir(v.config, v.vault));

  ASSERT_TRUE(recover_pending_operations(v.config, v.vault));
  EXPECT_EQ(v.snapshot(),
            (Snapshot{{"a.md", "用户改过"}, {"x.md", "x.md 旧"}, {"y.md", "y.md 旧"}}));
  for (const char* id : {"p-1", "p-2"})
    EXPECT_EQ(v.record(id)->status, PlanStatus::RolledBack) << id;
  for (const char* id : {"done", "preview", "undone"}) {
    EXPECT_EQ(TempDir::read_file(v.record_path(id)), history[std::string(id) + ".json"]) << id;
  }
}

TEST(RecoverPendingOperations, ADamagedPendingRecordStopsEveryCall) {
  CommitVault v;
  v.write("a.md", "A 新");
  Plan plan = v.plan("op-1", {make_change("a.md", "A", "A 新")});
  plan.status = PlanStatus::Pending;
  ASSERT_TRUE(save_operation_record(v.config, v.vault, plan));
  std::string damaged = plan_record_text(plan).substr(0, 40);
  {
    std::FILE* out = std::fopen(v.record_path("op-1").c_str(), "wb");
    std::fwrite(damaged.data(), 1, damaged.size(), out);
    std::fclose(out);
  }
  for (int call = 0; call < 2; ++call) {
    auto recovered = recover_pending_operations(v.config, v.vault);
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error(), (Fault{"INVALID_RECORD", "恢复记录损坏"}));
  }
  // Nothing is guessed: the file and the record stay for a person to look at.
  EXPECT_EQ(v.read("a.md"), "A 新");
  EXPECT_EQ(TempDir::read_file(v.record_path("op-1")), damaged);
}

// Notes moved into a folder the plan creates, with a note linking to them rewritten.
struct MoveIntoNewFolder {
  static constexpr int kNotes = 3;
  static void seed(const CommitVault& v) {
    for (int i = 0; i < kNotes; ++i) v.write("n" + std::to_string(i) + ".md", "笔记 " + std::to_string(i) + "\n");
    v.write("资料/索引.md", "[[n0]]\n");
    ::chmod(v.file("n1.md").c_str(), 0600);
  }
  static Plan plan(const CommitVault& v, std::string id) {
    std::vector<Change> changes;
    PathMap moves;
    for (int i = 0; i < kNotes; ++i) {
      std::string from = "n" + std::to_string(i) + ".md";
      std::string to = "新/深/" + from;
      std::string text = "笔记 " + std::to_string(i) + "\n";
      changes.push_back(make_change(from, text, std::nullopt));
      changes.push_back(make_change(to, std::nullopt, text));
      moves[from] = to;
    }
    changes.push_back(make_change("资料/索引.md", "[[n0]]\n", "[[新/深/n0]]\n"));
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.path < b.path; });
    return v.plan(std::move(id), changes, {"新", "新/深"}, {}, moves);
  }
};

unsigned mode_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Killed before each step of a move into new folders, with the writer's temporary files
// left where a kill in the middle of a write leaves them: the next process removes them
// with the rest of the commit, keeps a file that only looks like one, and every note is
// back with its mode.
TEST(CrashRecovery, AMoveIntoNewFoldersKilledAtAnyStepIsUndone) {
  CommitVault probe;
  MoveIntoNewFolder::seed(probe);
  const std::size_t steps = MoveIntoNewFolder::plan(probe, "x").changes.size();
  for (std::size_t stop = 0; stop < steps; ++stop) {
    SCOPED_TRACE("killed before step " + std::to_string(stop));
    CommitVault v;
    MoveIntoNewFolder::seed(v);
    v.write("资料/.qvl-write-mine.tmp", "a person's file");
    Snapshot before = v.snapshot();
    {
      StoppedCommit child(v, MoveIntoNewFolder::plan(v, "op-1"), stop);
      ASSERT_TRUE(child.reached());
      ASSERT_TRUE(child.kill());
    }
    ASSERT_TRUE(fs::is_directory(v.file("新/深")));
    v.write("新/深/.qvl-write-" + new_identifier() + ".tmp", "half a note");
    v.write("资料/.qvl-write-" + new_identifier() + ".tmp", "half a note");

    ASSERT_EQ(recover_in_new_process(v, ""), 0);
    EXPECT_EQ(v.snapshot(), before);
    EXPECT_EQ(mode_of(v.file("n1.md")), 0600u);
    EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
  }
}

// A real kill in the middle of writing: a commit of large notes moved into a new folder,
// killed while a temporary file of the writer is there. Tried until one kill leaves one
// behind; every round must end with the vault exactly as it was. A few quarter-megabyte
// notes keep a round cheap in a sanitised build while a write still lasts long enough to be
// caught; more rounds keep the chance of a kill landing mid-write.
TEST(CrashRecovery, ACommitKilledMidWriteLeavesNoTemporaryFile) {
  constexpr int kNotes = 8;
  const std::string body(1 << 18, 'x');
  bool left_one = false;
  for (int round = 0; round < 60 && !left_one; ++round) {
    CommitVault v;
    std::vector<Change> changes;
    PathMap moves;
    for (int i = 0; i < kNotes; ++i) {
      std::string from = "big" + std::to_string(i) + ".md";
      v.write(from, body + std::to_string(i));
      changes.push_back(make_change(from, body + std::to_string(i), std::nullopt));
      changes.push_back(make_change("大/" + from, std::nullopt, body + std::to_string(i)));
      moves[from] = "大/" + from;
    }
    Snapshot before = v.snapshot();
    Plan plan = v.plan("op-1", changes, {"大"}, {}, moves);

    pid_t pid = ::fork();
    if (pid == 0) {
      auto lock = acquire_vault_lock(v.config, v.vault, LockKey::kOperation);
      if (!lock) ::_exit(2);
      ::_exit(v.commit(std::move(plan)) ? 0 : 1);
    }
    auto temp_in_new_folder = [&] {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(v.file("大"), ignored)) {
        if (entry.path().filename().native().starts_with(".qvl-write-")) return true;
      }
      return false;
    };
    int status = 0;
    while (!temp_in_new_folder()) {
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) continue;  // finished first: try again
    left_one = temp_in_new_folder();

    ASSERT_EQ(recover_in_new_process(v, ""), 0);
    EXPECT_EQ(v.snapshot(), before);
    EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
  }
  EXPECT_TRUE(left_one) << "no kill landed while a temporary file was there";
}

}  // namespace
}  // namespace qvl::core
