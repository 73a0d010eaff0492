#include "tools/dispatch_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fault_printing.h"
#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "plans/note_revision.h"
#include "plans/operation_history.h"
#include "plans/plan_builder.h"
#include "temp_dir.h"
#include "vault/vault_lock.h"
#include "vault/write_atomic.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;

const Fault kNoGrant = new_fault("PERMISSION_DENIED", "请在设置 > AI 工具接入中授权笔记库");
const Fault kRightOff = new_fault("PERMISSION_DENIED", "此操作尚未授权，请在 AI 工具接入设置中开启");
const Fault kBusy = new_fault("APP_BUSY", "笔记库正在被另一操作使用，请稍后重试");
const Fault kDamaged = new_fault("INVALID_RECORD", "恢复记录损坏");

// A vault with a grant that allows writes and management, and the means to break each
// step of the call frame on purpose.
class DispatchToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "vault");
    vault_.emplace(canonical_vault(dir_ / "vault").value());
    grant(true, true, true);
  }

  void grant(bool enabled, bool write, bool manage) {
    Access wanted = default_access();
    wanted.enabled = enabled;
    wanted.vault_path = vault_->text();
    wanted.write = write;
    wanted.manage = manage;
    auto saved = save_access(config_, wanted);
    ASSERT_TRUE(saved) << fault_to_string(saved.error());
    access_ = *saved;
  }

  Result<Json> call(std::string_view name, const Json& args = Json::object()) {
    return dispatch_tool_unchecked(config_, name, args);
  }

  // A record marked pending that cannot be read: every rollback scan fails on it.
  void break_pending_record() {
    ASSERT_TRUE(write_pending_marker(config_, *vault_, "broken"));
    auto path = operation_record_path(config_, *vault_, "broken");
    ASSERT_TRUE(path);
    ASSERT_TRUE(write_atomic(*path, "{not a record", FileMode::kPrivate));
  }

  std::string revision(std::string_view relative) {
    return note_revision(vault_->path(), relative, dir_.read("vault/" + std::string(relative)));
  }

  testing::TempDir dir_;
  std::filesystem::path config_ = dir_ / "config";
  std::optional<CanonicalVault> vault_;
  Access access_;
};

Json create(std::string path, std::string content, std::string id) {
  return Json{{"path", std::move(path)}, {"content", std::move(content)}, {"operationId", std::move(id)}};
}

// Every later step of the frame is broken too, so each row proves that its own check
// runs before all of them.
TEST_F(DispatchToolTest, EachCheckOfTheFrameFailsFirstWhereItStands) {
  struct Row {
    const char* what;
    bool enabled, write;
    bool stale_generation, lock_held, broken_pending;
    std::string name;
    Fault expected;
  };
  std::vector<Row> rows = {
      {"grant off", false, false, true, true, true, "create_note", kNoGrant},
      {"generation changed", true, false, true, true, true, "create_note",
       new_fault("PERMISSION_DENIED", "请求期间授权或笔记库已改变")},
      {"right switched off", true, false, false, true, true, "create_note", kRightOff},
      {"busy vault", true, true, false, true, true, "create_note", kBusy},
      {"busy vault, reading tool", true, true, false, true, true, "get_status", kBusy},
      {"rollback fails", true, true, false, false, true, "create_note", kDamaged},
      {"rollback fails, unknown name", true, true, false, false, true, "Get_status", kDamaged},
      {"unknown name", true, true, false, false, false, "get_status ", new_fault("UNKNOWN_TOOL", "不支持的工具")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::TempDir fresh;
    config_ = fresh / "config";
    grant(row.enabled, row.write, true);
    if (row.broken_pending) break_pending_record();
    std::optional<VaultLock> held;
    if (row.lock_held) held.emplace(acquire_vault_lock(config_, *vault_, LockKey::kOperation).value());
    std::string generation = row.stale_generation ? "another" : access_.generation;
    auto answer = dispatch_tool_checked(config_, row.name, create("n.md", "x", "op-1"), generation);
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error(), row.expected);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "vault/n.md"));
  }
}

TEST_F(DispatchToolTest, AStoredRecordIsCheckedBeforeTheToolRuns) {
  ASSERT_TRUE(call("create_note", create("a.md", "x", "op-1")));
  // The note now exists, so running the tool again would say TARGET_EXISTS: the replay
  // answers first. The path differs only in spelling, yet the request is another.
  auto reused = call("create_note", create("./a.md", "x", "op-1"));
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error(), new_fault("OPERATION_ID_REUSED", "操作标识已用于不同请求"));
}

TEST_F(DispatchToolTest, ARetriedWriteIsAnsweredFromItsRecord) {
  auto first = call("create_note", create("a.md", "first", "op-1"));
  ASSERT_TRUE(first) << fault_to_string(first.error());
  EXPECT_EQ((*first)["status"], "committed");
  EXPECT_EQ((*first)["operationId"], "op-1");
  EXPECT_EQ(dir_.read("vault/a.md"), "first");

  // The same request again: the stored answer, and the note, changed meanwhile by the
  // user, stays as the user left it.
  dir_.write("vault/a.md", "user's edit");
  auto again = call("create_note", create("a.md", "first", "op-1"));
  ASSERT_TRUE(again) << fault_to_string(again.error());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(dir_.read("vault/a.md"), "user's edit");

  // Any difference in the arguments, one member more included, is another request.
  for (Json args : {create("a.md", "second", "op-1"), create("a.md", "first", "op-1")}) {
    if (args["content"] == "first") args["extra"] = nullptr;
    auto reused = call("create_note", args);
    ASSERT_FALSE(reused);
    EXPECT_EQ(reused.error(), new_fault("OPERATION_ID_REUSED", "操作标识已用于不同请求"));
  }

  // A fresh identifier is a new write.
  auto other = call("create_note", create("b.md", "second", "op-2"));
  ASSERT_TRUE(other) << fault_to_string(other.error());
  EXPECT_EQ(dir_.read("vault/b.md"), "second");

  // After the user renewed the grant the old identifier no longer answers.
  grant(true, true, true);
  auto renewed = call("create_note", create("a.md", "first", "op-1"));
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error(), new_fault("PERMISSION_DENIED", "授权已变化，请使用新的操作标识"));
}

TEST_F(DispatchToolTest, APendingRecordIsRolledBackBeforeAnyTool) {
  dir_.write("vault/p.md", "before");
  Json action = {{"action", "patch_note"}, {"path", "p.md"}, {"oldText", "before"}, {"newText", "after"},
                 {"expectedRevision", revision("p.md")}, {"operationId", "crash"}};
  auto plan = build_plan(config_, access_, *vault_, std::span<const Json>(&action, 1), "crash", "patch_note");
  ASSERT_TRUE(plan) << fault_to_string(plan.error());
  // A commit interrupted after its write-ahead record and its file write.
  plan->status = PlanStatus::Pending;
  ASSERT_TRUE(save_operation_record(config_, *vault_, *plan));
  dir_.write("vault/p.md", "after");

  auto unknown = call("Read_note", {{"path", "p.md"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), new_fault("UNKNOWN_TOOL", "不支持的工具"));
  EXPECT_EQ(dir_.read("vault/p.md"), "before");
  auto record = load_operation_record(config_, *vault_, "crash");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, PlanStatus::RolledBack);
}

TEST_F(DispatchToolTest, ABusyVaultIsRefusedForAnotherHandleAndAnotherProcess) {
  {
    auto held = acquire_vault_lock(config_, *vault_, LockKey::kOperation);
    ASSERT_TRUE(held);
    auto answer = call("get_status");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kBusy);
  }
  ASSERT_TRUE(call("get_status"));

  int ready[2], done[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    auto lock = acquire_vault_lock(config_, *vault_, LockKey::kOperation);
    char state = lock ? 'l' : 'f';
    (void)::write(ready[1], &state, 1);
    char ignored;
    (void)::read(done[0], &ignored, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'l');
  auto answer = call("create_note", create("n.md", "x", "op-1"));
  ::close(done[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ::close(ready[0]);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kBusy);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vault/n.md"));
  EXPECT_TRUE(call("create_note", create("n.md", "x", "op-1")));
}

TEST_F(DispatchToolTest, StatusEditorToolsAndArguments) {
  auto status = call("get_status", nullptr);
  ASSERT_TRUE(status) << fault_to_string(status.error());
  EXPECT_EQ(*status, (Json{{"enabled", true},
                           {"vault", vault_->text()},
                           {"write", true},
                           {"manage", true},
                           {"export", false},
                           {"generation", access_.generation},
                           {"protocol", 1},
                           {"exportDirectory", ""},
                           {"exportCapabilities", {{"dateSection", true}, {"fileName", true}}}}));

  for (const char* editor : {"get_current_note", "get_selection", "save_current_note"}) {
    auto answer = call(editor);
    ASSERT_FALSE(answer) << editor;
    EXPECT_EQ(answer.error(), new_fault("APP_UNAVAILABLE", "请打开 App 后使用编辑器上下文工具")) << editor;
  }

  // A non-string identifier skips the replay and fails where the write reads it.
  for (Json args : {Json{{"path", "a.md"}, {"content", "x"}, {"operationId", 7}}, Json(nullptr), Json::array()}) {
    auto answer = call("create_note", args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_EQ(answer.error(), new_fault("INVALID_ARGUMENT", "缺少 operationId")) << args.dump();
  }

  // The action member the write adds is not the caller's: one sent along is overwritten.
  Json args = create("a.md", "x", "op-a");
  args["action"] = "rename_note";
  ASSERT_TRUE(call("create_note", args));
  EXPECT_EQ(dir_.read("vault/a.md"), "x");

  auto read = call("read_note", {{"path", "a.md"}});
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["revision"], revision("a.md"));
  auto listed = call("search_notes", {{"query", "A.MD"}});
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["total"], 1);
  auto history = call("list_operations", nullptr);
  ASSERT_TRUE(history) << fault_to_string(history.error());
  EXPECT_EQ((*history)["operations"].size(), 1u);
}


// A vault granted at a folder that holds the configuration folder (the home folder, say):
// the grant, locks and history in it are out of the assistant's reach, and what was
// planted there before cannot stop the calls.
TEST(DispatchToolConfigInVault, PathsIntoTheConfigurationFolderAreRefused) {
  testing::TempDir home;
  fs::path config = home / ".config/com.pellow.quorvel";
  home.write("a.md", "# A\n");
  Access wanted = default_access();
  wanted.enabled = true;
  wanted.vault_path = home.path().native();
  wanted.write = true;
  wanted.manage = true;
  ASSERT_TRUE(save_access(config, wanted));
  auto status = dispatch_tool_unchecked(config, "get_status", Json::object());
  ASSERT_TRUE(status) << fault_to_string(status.error());
  fs::create_directory_symlink(config, home / "settings");

  const Fault denied = new_fault("PERMISSION_DENIED", "路径指向应用配置目录，不属于笔记库");
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"create_note", {{"path", ".config/com.pellow.quorvel/agent-history/x.md"}, {"content", "x"}, {"operationId", "op-1"}}},
           {"create_note", {{"path", ".config/com.pellow.quorvel/new/deeper/x.md"}, {"content", "x"}, {"operationId", "op-2"}}},
           {"create_folder", {{"path", ".config/com.pellow.quorvel/agent-locks/x"}, {"operationId", "op-3"}}},
           {"create_note", {{"path", "settings/x.md"}, {"content", "x"}, {"operationId", "op-4"}}},
           {"read_note", {{"path", ".config/com.pellow.quorvel/x.md"}}},
           {"move_note", {{"path", "a.md"}, {"destination", ".config/com.pellow.quorvel/a.md"}, {"operationId", "op-5"},
                          {"expectedRevision", note_revision(home.path(), "a.md", "# A\n")}}},
       }) {
    auto answer = dispatch_tool_unchecked(config, name, args);
    ASSERT_FALSE(answer) << name << " " << args.dump();
    EXPECT_EQ(answer.error(), denied) << name << " " << args.dump();
  }
  EXPECT_FALSE(fs::exists(config / "agent-history/x.md"));
  EXPECT_FALSE(fs::exists(config / "new"));
  EXPECT_TRUE(fs::exists(home / "a.md"));
  // Beside the configuration folder, the vault is the vault.
  EXPECT_TRUE(dispatch_tool_unchecked(config, "create_note",
                                      {{"path", ".config/other.md"}, {"content", "x"}, {"operationId", "op-6"}}));

  // Folders planted under a record's and a marker's name are no operations.
  auto vault = canonical_vault(home.path());
  ASSERT_TRUE(vault);
  fs::create_directories(history_dir(config, *vault) / "op-planted.json");
  fs::create_directories(pending_marker_dir(config, *vault) / "op-planted.pending");
  for (const char* tool : {"get_status", "list_operations"}) {
    auto answer = dispatch_tool_unchecked(config, tool, Json::object());
    EXPECT_TRUE(answer) << tool << ": " << fault_to_string(answer.error());
  }
}

}  // namespace
}  // namespace qvl::core
