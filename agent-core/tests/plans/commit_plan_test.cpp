/*
 * Tests committing a plan to a vault through the CommitVault fixture. Each test seeds notes and
 * builds a Plan: changes with before and after sides, categories to create or remove, moves and
 * observed note hashes. It then commits the plan and checks the returned JSON, the vault snapshot
 * and the record stored under the plan's identifier. Refusal tests also check that neither the
 * vault nor the history folder changed. Fault tests inject failures through FaultyCommitFiles,
 * whose hook is called per file step with its index, to show that a failed commit ends RolledBack,
 * or stays Pending until recover_pending_operations completes it.
 */
#include "plans/commit_plan.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commit_fixture.h"
#include "base/json_writer.h"
#include "plans/inverse_plan.h"
#include "plans/note_revision.h"
#include "plans/recover_pending_operations.h"
#include "plans/roll_back_operation.h"
#include "tools/dispatch_tool.h"
#include "base/sha256.h"

namespace qvl::core {
namespace {

using namespace qvl::core::commit_testing;
using qvl::testing::TempDir;

// Renders a result for assertion messages: the compact JSON on success, the fault's string form on
// failure.
std::string text(const Result<Json>& result) {
  return result ? compact_json(*result) : fault_to_string(result.error());
}

TEST(CommitPlan, WritesEveryFileAndStoresTheResult) {
  CommitVault v;
  FiveFiles::seed(v);
  Plan plan = FiveFiles::plan(v, "op-1");
  // The move and warning are set by hand so the test can check that the result carries them
  // through unchanged.
  plan.moves = {{"旧.md", "新分类/b.md"}};
  plan.warnings = {"链接已更新"};

  auto result = v.commit(plan);
  ASSERT_TRUE(result) << text(result);

  // Builds one expected paths entry per change, in plan order: the revision note_revision computes
  // from the decoded after side, or null when the change has no after side.
  Json paths = Json::array();
  for (const auto& change : plan.changes) {
    // After sides are held as Base64, so they are decoded before hashing; a change without one
    // removes its note.
    Json revision =
        change.after
            ? Json(note_revision(v.vault.path(), change.path, *base64_decode(*change.after)))
            : Json(nullptr);
    paths.push_back(Json{{"path", change.path}, {"revision", revision}});
  }
  Json expected = Json::object();
  expected["moves"] = Json{{"旧.md", "新分类/b.md"}};
  expected["operationId"] = "op-1";
  expected["paths"] = paths;
  expected["status"] = "committed";
  expected["warnings"] = Json::array({"链接已更新"});
  EXPECT_EQ(compact_json(*result), compact_json(expected));
  // The revision handed back is the one a later read of the note computes.
  EXPECT_EQ((*result)["paths"][0]["revision"],
            note_revision(v.vault.path(), "a.md", v.read("a.md")));

  // The whole tree after the plan: folders show as "<folder>", and the order file sits beside the
  // notes in the snapshot.
  EXPECT_EQ(v.snapshot(), (Snapshot{{".quorvel-order.json", "{\"order\":[\"a.md\"]}"},
                                    {"a.md", "# A 改\n"},
                                    {"新分类", "<folder>"},
                                    {"新分类/b.md", "# B\n"},
                                    {"资料", "<folder>"},
                                    {"资料/d.md", "d 新\n"}}));
  // The record keeps the status, the exact returned result and the changes, and no pending mark is
  // left for the identifier.
  auto record = v.record("op-1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, PlanStatus::Committed);
  EXPECT_EQ(record->result, *result);
  EXPECT_EQ(record->changes, plan.changes);
  EXPECT_FALSE(v.marked_pending("op-1"));
}

TEST(CommitPlan, ReplaysACommittedIdentifierAndRefusesItForOtherContent) {
  CommitVault v;
  FiveFiles::seed(v);
  auto first = v.commit(FiveFiles::plan(v, "op-1"));
  ASSERT_TRUE(first) << text(first);
  // The raw bytes of the record are kept so the refused call below can be shown to leave the file
  // as it was, byte for byte.
  std::string stored = TempDir::read_file(v.record_path("op-1"));

  // A retried request: the stored result, nothing checked or written, even though a
  // file has changed since.
  v.write("a.md", "用户又改了\n");
  Snapshot now = v.snapshot();
  // The same plan under the same identifier returns the first result, even though a.md no longer
  // holds its before side.
  auto again = v.commit(FiveFiles::plan(v, "op-1"));
  ASSERT_TRUE(again) << text(again);
  EXPECT_EQ(compact_json(*again), compact_json(*first));
  EXPECT_EQ(v.snapshot(), now);

  // Another request under the same identifier is refused for the identifier, before its
  // own stale target is looked at.
  auto other = v.commit(v.plan("op-1", {make_change("a.md", "不是这样\n", "x")}));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), (Fault{"OPERATION_ID_REUSED", "操作标识已用于其他内容"}));
  EXPECT_EQ(v.snapshot(), now);
  EXPECT_EQ(TempDir::read_file(v.record_path("op-1")), stored);
}

TEST(CommitPlan, StoredRecordUnderTheIdentifierDecides) {
  // One row per kind of thing found at the record's path before the commit; store puts it there.
  struct Case {
    const char* name;
    std::function<void(const CommitVault&, const Plan&)> store;
    std::string code;                    // empty: the commit goes through
    std::optional<std::string> message;  // none where the reader's own text is the message
  };
  // Saves the plan itself with the given status through the record store, so the stored content
  // matches and only the status differs.
  auto saved_as = [](PlanStatus status) {
    return [status](const CommitVault& v, const Plan& plan) {
      Plan record = plan;
      record.status = status;
      ASSERT_TRUE(save_operation_record(v.config, v.vault, record));
    };
  };
  // Writes the bytes straight to the record's path, bypassing the record store; the history folder
  // is made first because fopen does not create folders.
  auto raw = [](std::string bytes) {
    return [bytes](const CommitVault& v, const Plan&) {
      fs::create_directories(history_dir(v.config, v.vault));
      std::FILE* out = std::fopen(v.record_path("op-1").c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    };
  };
  // A record that parses as JSON but has a side that cannot be decoded, written out through
  // plan_record_text.
  Plan bad_side;
  bad_side.id = "op-1";
  bad_side.changes = {Change{"a.md", "# A\n", std::nullopt}};  // not Base64
  // Planned and rolled-back records let the commit go ahead; a pending record, unreadable bytes, a
  // side that is not Base64 and a folder at the record's name all refuse it.
  for (const auto& c : std::vector<Case>{
           {"planned", saved_as(PlanStatus::Planned), "", std::nullopt},
           {"rolled back", saved_as(PlanStatus::RolledBack), "", std::nullopt},
           {"pending", saved_as(PlanStatus::Pending), "RECOVERY_REQUIRED", "操作尚未恢复"},
           {"not JSON", raw("{\"id\": \"op-1\","), "INVALID_RECORD", std::nullopt},
           {"side not Base64", raw(plan_record_text(bad_side)), "INVALID_RECORD", "恢复数据损坏"},
           {"folder at the record's name",
            [](const CommitVault&v, const Plan&) { fs::create_directories(v.record_path("op-1")); },
            "IO_ERROR", std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    CommitVault v;
    FiveFiles::seed(v);
    Plan plan = FiveFiles::plan(v, "op-1");
    c.store(v, plan);
    Snapshot vault_before = v.snapshot();
    Snapshot history_before = snapshot_of(history_dir(v.config, v.vault));

    auto result = v.commit(plan);
    if (c.code.empty()) {
      ASSERT_TRUE(result) << text(result);
      EXPECT_EQ(v.record("op-1")->status, PlanStatus::Committed);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    // When the row has no message, this compares the message with itself, so only the code is
    // checked.
    EXPECT_EQ(result.error().message, c.message.value_or(result.error().message));
    // Nothing of the vault is touched, and the stored record, perhaps the only trace of
    // an earlier operation, is never written over.
    EXPECT_EQ(v.snapshot(), vault_before);
    EXPECT_EQ(snapshot_of(history_dir(v.config, v.vault)), history_before);
  }
}

TEST(CommitPlan, RefusesAChangedGrantOrAPlanForAnotherGrantOrVault) {
  const Fault grant_changed{"PERMISSION_DENIED", "授权已撤销或改变，操作未提交"};
  const Fault plan_outdated{"PERMISSION_DENIED", "授权或笔记库已变化，请重新生成操作"};
  struct Case {
    const char* name;
    std::function<void(CommitVault&, Plan&)> change;
    Fault fault;
  };
  for (const auto& c : std::vector<Case>{
           {"grant switched off, generation kept",
            [](CommitVault&v, Plan&) {
              // Rewrites the access file directly, turning the grant off without save_access, so
              // the stored generation stays the same and only the grant's content differs.
              auto access = load_access(v.config);
              access->enabled = false;
              std::string bytes = pretty_json(access_to_value(*access));
              std::FILE* out = std::fopen((v.config / "agent-access.json").c_str(), "wb");
              std::fwrite(bytes.data(), 1, bytes.size(), out);
              std::fclose(out);
            },
            grant_changed},
           {"grant saved again",
            [](CommitVault&v, Plan&) {
              // Saving the unchanged access again is refused like a switched-off grant, so any
              // save after planning makes the plan unusable.
              ASSERT_TRUE(save_access(v.config, *load_access(v.config)));
            },
            grant_changed},
           {"plan made under another generation",
            [](CommitVault&, Plan&p) { p.generation = "other"; }, plan_outdated},
           {"plan made for another vault",
            [](CommitVault&v, Plan&p) { p.vault = v.vault.text() + "-2"; }, plan_outdated},
       }) {
    SCOPED_TRACE(c.name);
    CommitVault v;
    FiveFiles::seed(v);
    Plan plan = FiveFiles::plan(v, "op-1");
    c.change(v, plan);
    Snapshot before = v.snapshot();
    auto result = v.commit(plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.fault);
    EXPECT_EQ(v.snapshot(), before);
    // None of these refusals writes a record.
    EXPECT_FALSE(fs::exists(v.record_path("op-1")));
  }
}

TEST(CommitPlan, RefusesATargetThatNoLongerHoldsItsBefore) {
  struct Case {
    const char* name;
    std::function<void(const CommitVault&)> change;
    const char* path;
  };
  for (const auto& c : std::vector<Case>{
           {"a note to create exists", [](const CommitVault& v) { v.write("new.md", ""); },
            "new.md"},
           {"a folder where a note is created",
            [](const CommitVault& v) { fs::create_directory(v.file("new.md")); }, "new.md"},
           {"a note to rewrite is gone", [](const CommitVault& v) { fs::remove(v.file("a.md")); },
            "a.md"},
           {"a note to rewrite holds other bytes",
            [](const CommitVault& v) { v.write("a.md", "# A\r\n"); }, "a.md"},
           {"a note to rewrite is now a link to the same bytes",
            [](const CommitVault& v) {
              // The link reaches the same bytes, yet the commit refuses it, so the check looks at
              // the entry itself and does not follow the link.
              v.write("copy.md", "# A\n");
              fs::remove(v.file("a.md"));
              fs::create_symlink("copy.md", v.file("a.md"));
            },
            "a.md"},
       }) {
    SCOPED_TRACE(c.name);
    CommitVault v;
    v.write("a.md", "# A\n");
    // The plan rewrites a.md and creates new.md; each row breaks one of them, and the fault names
    // that path.
    Plan plan = v.plan("op-1", {make_change("a.md", "# A\n", "# A 改\n"),
                                make_change("new.md", std::nullopt, "新")});
    c.change(v);
    Snapshot before = v.snapshot();
    auto result = v.commit(plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              (Fault{"VERSION_CONFLICT", std::string(c.path) + " 已变化，不能覆盖"}));
    EXPECT_EQ(v.snapshot(), before);
    // No record is left for the refused identifier.
    EXPECT_FALSE(v.record("op-1"));
  }
}

TEST(CommitPlan, ObservedNotesMustBeTheVaultsNotesUnchanged) {
  const Fault conflict{"VERSION_CONFLICT", "链接影响范围已变化，请重新生成整理清单"};
  struct Case {
    const char* name;
    std::function<void(const CommitVault&)> change;
    bool refused;
  };
  for (const auto& c : std::vector<Case>{
           {"unchanged", [](const CommitVault&) {}, false},
           {"files no walk lists added",
            [](const CommitVault& v) {
              v.write("图.png", "png");
              v.write(".hidden.md", "x");
              v.write("assets/x.md", "x");
            },
            false},
           {"a note without links added", [](const CommitVault& v) { v.write("c.md", "无链接"); },
            true},
           {"a note's bytes changed", [](const CommitVault& v) { v.write("sub/b.md", "# B 改\n"); },
            true},
           {"a note removed", [](const CommitVault& v) { fs::remove(v.file("sub/b.md")); }, true},
           {"a note replaced by another name",
            [](const CommitVault& v) { fs::rename(v.file("sub/b.md"), v.file("sub/c.md")); }, true},
       }) {
    SCOPED_TRACE(c.name);
    CommitVault v;
    v.write("a.md", "[[b]]\n");
    v.write("sub/b.md", "# B\n");
    // observed maps each note's path to the SHA-256 of its bytes at planning time; the last
    // argument of plan carries it.
    Plan plan = v.plan("op-1", {make_change("a.md", "[[b]]\n", "[[sub/b]]\n")}, {}, {}, {},
                       {{"a.md", sha256_hex("[[b]]\n")}, {"sub/b.md", sha256_hex("# B\n")}});
    c.change(v);
    Snapshot before = v.snapshot();
    auto result = v.commit(plan);
    if (!c.refused) {
      EXPECT_TRUE(result) << text(result);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), conflict);
    EXPECT_EQ(v.snapshot(), before);
  }
}

TEST(CommitPlan, CategoriesToCreateOrRemoveMustBeAsPlanned) {
  struct Case {
    const char* name;
    std::function<void(const CommitVault&)> change;
    Fault fault;
  };
  // Rows for a category to create: if a folder or file already has its name, the fault is
  // TARGET_EXISTS. Rows for a category to remove: if it is gone, is a file or is a link, the fault
  // is a version conflict. Any entry in it that the plan does not remove also refuses the commit,
  // even a hidden one.
  for (const auto& c : std::vector<Case>{
           {"the category to create exists",
            [](const CommitVault& v) { fs::create_directory(v.file("新")); },
            Fault{"TARGET_EXISTS", "分类已存在"}},
           {"a file at the category to create", [](const CommitVault& v) { v.write("新", ""); },
            Fault{"TARGET_EXISTS", "分类已存在"}},
           {"an empty category to remove is gone",
            [](const CommitVault& v) { fs::remove(v.file("空")); },
            Fault{"VERSION_CONFLICT", "待恢复分类已变化"}},
           {"a file at the category to remove",
            [](const CommitVault& v) {
              fs::remove(v.file("空"));
              v.write("空", "");
            },
            Fault{"VERSION_CONFLICT", "待恢复分类已变化"}},
           {"the category to remove is a link to a folder",
            [](const CommitVault& v) {
              fs::rename(v.file("空"), v.file("别处"));
              fs::create_directory_symlink("别处", v.file("空"));
            },
            Fault{"VERSION_CONFLICT", "待恢复分类已变化"}},
           {"a note the plan keeps", [](const CommitVault& v) { v.write("旧/留.md", "留"); },
            Fault{"VERSION_CONFLICT", "分类中存在后续文件，不能删除"}},
           {"a hidden file", [](const CommitVault& v) { v.write("旧/子/.DS_Store", ""); },
            Fault{"VERSION_CONFLICT", "分类中存在后续文件，不能删除"}},
       }) {
    SCOPED_TRACE(c.name);
    CommitVault v;
    v.write("旧/n.md", "n");
    v.write("旧/子/m.md", "m");
    fs::create_directory(v.file("空"));
    // Deletes both notes under 旧, creates 新/n.md, creates category 新 and removes 旧, 旧/子 and the
    // empty 空.
    Plan plan = v.plan(
        "op-1",
        {make_change("旧/n.md", "n", std::nullopt), make_change("旧/子/m.md", "m", std::nullopt),
         make_change("新/n.md", std::nullopt, "n")},
        {"新"}, {"旧", "旧/子", "空"});
    c.change(v);
    Snapshot before = v.snapshot();
    auto result = v.commit(plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.fault);
    EXPECT_EQ(v.snapshot(), before);
  }
}

TEST(CommitPlan, RemovesACategoryHoldingOnlyWhatThePlanRemoves) {
  CommitVault v;
  v.write("旧/n.md", "n");
  v.write("旧/子/m.md", "m");
  // The sub-category comes after its parent: removal runs from the last entry to the first.
  Plan plan = v.plan(
      "op-1",
      {make_change("旧/n.md", "n", std::nullopt), make_change("旧/子/m.md", "m", std::nullopt),
       make_change("新/n.md", std::nullopt, "n")},
      {"新"}, {"旧", "旧/子"});
  auto result = v.commit(plan);
  ASSERT_TRUE(result) << text(result);
  // 旧/子 is removed first and then 旧, so both are gone.
  EXPECT_EQ(v.snapshot(), (Snapshot{{"新", "<folder>"}, {"新/n.md", "n"}}));
}

TEST(CommitPlan, SkipsADeletionWhoseFileIsAlreadyGone) {
  CommitVault v;
  FiveFiles::seed(v);
  // Someone removes the note between the checks and its step.
  qvl::testing::FaultyCommitFiles files([&](std::size_t index) -> Result<void> {
    if (index == 2) fs::remove(v.file("c.md"));
    return {};
  });
  auto result = v.commit(FiveFiles::plan(v, "op-1"), files);
  ASSERT_TRUE(result) << text(result);
  EXPECT_FALSE(fs::exists(v.file("c.md")));
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::Committed);
}

// Such a side would be stored in the pending record, which the record store then refuses
// to read back or replace, and every later call would stop at it.
TEST(CommitPlan, RefusesAnAfterThatIsNotBase64BeforeWritingAnything) {
  CommitVault v;
  FiveFiles::seed(v);
  Snapshot before = v.snapshot();
  Plan plan = FiveFiles::plan(v, "op-1");
  // A plain-text after side, not Base64.
  plan.changes[3].after = "d 新";
  auto result = v.commit(plan);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (Fault{"INVALID_RECORD", "恢复记录损坏"}));
  EXPECT_EQ(v.snapshot(), before);
  EXPECT_FALSE(v.record("op-1"));
  // Recovery afterwards finds nothing to stop at, since no record was stored.
  EXPECT_TRUE(recover_pending_operations(v.config, v.vault));
}

// The data-safety promise: whichever file write fails, the vault is as it was.
TEST(CommitFaults, AFailedWriteAtAnyStepLeavesTheVaultAsItWas) {
  // Fails each of the plan's five steps in turn, from the first to the last.
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE("failing change " + std::to_string(k));
    CommitVault v;
    FiveFiles::seed(v);
    Snapshot before = v.snapshot();
    std::vector<std::size_t> steps;
    {
      // Records every step index the hook sees and fails step k with ENOSPC.
      qvl::testing::FaultyCommitFiles files([&](std::size_t index) -> Result<void> {
        steps.push_back(index);
        if (index == k) return std::unexpected(io_fault(ENOSPC));
        return {};
      });
      auto result = v.commit(FiveFiles::plan(v, "op-1"), files);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), io_fault(ENOSPC));
    }
    // Exactly k + 1 indices: once the hook has failed, no later step, the rollback's included, is
    // passed to it, so the rollback itself cannot fail here.
    EXPECT_EQ(steps.size(), k + 1);
    EXPECT_EQ(v.snapshot(), before);
    // The rollback finished, so the record is RolledBack and carries no pending mark.
    EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
    EXPECT_FALSE(v.marked_pending("op-1"));

    // The next call finds nothing left to do, and the identifier can be committed again.
    ASSERT_TRUE(recover_pending_operations(v.config, v.vault));
    EXPECT_EQ(v.snapshot(), before);
    // A rolled-back identifier may be committed again, and this time the plan is applied.
    auto again = v.commit(FiveFiles::plan(v, "op-1"));
    ASSERT_TRUE(again) << text(again);
    EXPECT_EQ(v.read("a.md"), "# A 改\n");
  }
}

// Runs `body` in a child process and answers its exit status (0 for success).
int in_child(const std::function<int()>& body) {
  // The child gets its own copy of memory, so limits or signal settings it changes never reach the
  // test process, while its file writes are visible to the parent afterwards.
  pid_t pid = ::fork();
  // _exit skips atexit handlers and the test framework's teardown in the child.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number, as shells do; for example,
  // SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A real failure of the system, not the hook: from the third file on, the file-size
// limit refuses the write (it binds root too). The rollback restores every file, but its
// own record, which holds the large file, cannot be stored under the limit either, so the
// record stays "pending" until the next call, with the limit lifted, completes it.
TEST(CommitFaults, AFileTooLargeForTheSystemIsUndone) {
  CommitVault v;
  FiveFiles::seed(v);
  v.write("big.md", "small");
  Plan plan = FiveFiles::plan(v, "op-1");
  // Inserted as step 2, with 200 KiB of text: more than the 64 KiB limit set when the hook is
  // called for that step.
  plan.changes.insert(plan.changes.begin() + 2,
                      make_change("big.md", "small", std::string(200 * 1024, 'x')));
  Snapshot before = v.snapshot();

  int status = in_child([&]() {
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit in force is kept so it can be restored before recovery.
    rlimit open_limit{};
    ::getrlimit(RLIMIT_FSIZE, &open_limit);
    qvl::testing::FaultyCommitFiles files([&](std::size_t index) -> Result<void> {
      if (index == 2) {
        // Only the soft limit is lowered, so the child can raise it again later.
        rlimit limit = open_limit;
        limit.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      return {};
    });
    auto result = v.commit(plan, files);
    // Each check returns its own code, so a nonzero status tells which one failed.
    if (result || result.error() != io_fault(EFBIG)) {
      std::fprintf(stderr, "commit: %s\n", text(result).c_str());
      return 1;
    }
    if (v.snapshot() != before) return 2;
    if (v.record("op-1")->status != PlanStatus::Pending) return 3;
    // The vault is as it was, so reading goes on while the record waits; changing does not.
    if (auto read = dispatch_tool_unchecked(v.config, "read_note", Json{{"path", "a.md"}}); !read) {
      std::fprintf(stderr, "read: %s\n", fault_to_string(read.error()).c_str());
      return 5;
    }
    Json create{{"path", "x.md"}, {"content", "x"}, {"operationId", "w-1"}};
    // A write under a new identifier must be refused while the record is pending, and it must not
    // create x.md.
    if (dispatch_tool_unchecked(v.config, "create_note", create) || fs::exists(v.file("x.md"))) return 6;
    ::setrlimit(RLIMIT_FSIZE, &open_limit);
    // With the limit restored, recovery can store the record and complete it.
    if (auto recovered = recover_pending_operations(v.config, v.vault); !recovered) {
      std::fprintf(stderr, "recovery: %s\n", fault_to_string(recovered.error()).c_str());
      return 4;
    }
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(v.snapshot(), before);
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
  EXPECT_FALSE(v.marked_pending("op-1"));
}

TEST(CommitFaults, AUserFileInTheNewCategoryKeepsTheRecordUntilItIsMovedAway) {
  CommitVault v;
  FiveFiles::seed(v);
  Snapshot before = v.snapshot();
  const Fault kept{"RECOVERY_CONFLICT", "新分类有其他文件，保留恢复记录"};
  {
    // Steps 0 to 3 go through. At step 4 the hook drops a user's note into the new category and
    // then fails the write with EIO.
    qvl::testing::FaultyCommitFiles files([&](std::size_t index) -> Result<void> {
      if (index < 4) return {};
      v.write("新分类/用户.md", "用户的笔记");
      return std::unexpected(io_fault(EIO));
    });
    auto result = v.commit(FiveFiles::plan(v, "op-1"), files);
    ASSERT_FALSE(result);
    // The rollback cannot remove a category that holds a file the plan never wrote, so it keeps
    // the record and reports the conflict.
    EXPECT_EQ(result.error(), kept);
  }
  Snapshot with_user_file = before;
  with_user_file["新分类"] = "<folder>";
  with_user_file["新分类/用户.md"] = "用户的笔记";
  EXPECT_EQ(v.snapshot(), with_user_file);
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::Pending);

  // Repeated recovery gives the same refusal each time and changes nothing.
  for (int call = 0; call < 2; ++call) {
    auto recovered = recover_pending_operations(v.config, v.vault);
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error(), kept);
    EXPECT_EQ(v.snapshot(), with_user_file);
  }

  // With the user's note moved out, recovery removes the category and completes; the note is kept
  // where it was moved.
  fs::rename(v.file("新分类/用户.md"), v.file("用户.md"));
  ASSERT_TRUE(recover_pending_operations(v.config, v.vault));
  Snapshot moved = before;
  moved["用户.md"] = "用户的笔记";
  EXPECT_EQ(v.snapshot(), moved);
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
  EXPECT_FALSE(v.marked_pending("op-1"));
}

}  // namespace
}  // namespace qvl::core

namespace qvl::core {
namespace {

using namespace qvl::core::commit_testing;
using qvl::testing::FaultyCommitFiles;

// Same as text: the compact JSON on success, the fault's string form on failure.
std::string outcome(const Result<Json>& result) {
  return result ? compact_json(*result) : fault_to_string(result.error());
}

// Returns the permission bits, including the setuid, setgid and sticky bits, or 0 when the file
// cannot be stat'ed.
unsigned mode_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Plans the planner refuses today, handed to the commit as an older planner would have
// made them: whatever fails, every note is back and the record is done with.
TEST(CommitFaults, APlanTheFileSystemCannotCarryOutIsUndoneWholly) {
  // 253 characters plus ".md" make a 256-byte name, one more than the usual 255-byte limit of
  // Linux file systems.
  const std::string too_long = std::string(253, 'n') + ".md";
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::string> directories;
    PathMap moves;
  };
  // In the first row, z.md is both a note and a folder. In the second, a folder is made where a
  // note is written. In the third, the name is too long. Each plan fails at the file system,
  // partway through.
  for (const auto& c : std::vector<Case>{
           {"a move onto a folder the plan makes",
            {make_change("a.md", "A\n", std::nullopt), make_change("z.md", std::nullopt, "A\n"),
             make_change("z.md/x.md", std::nullopt, "X\n")},
            {"z.md"},
            {{"a.md", "z.md"}}},
           {"a note where the plan makes a folder",
            {make_change("a.md", "A\n", "A 改\n"), make_change("q.md", std::nullopt, "Q\n")},
            {"q.md"},
            {}},
           {"a name too long",
            {make_change("a.md", "A\n", "A 改\n"), make_change("新/b.md", std::nullopt, "B\n"),
             make_change("新/" + too_long, std::nullopt, "C\n")},
            {"新"},
            {}},
       }) {
    SCOPED_TRACE(c.name);
    CommitVault v;
    v.write("a.md", "A\n");
    Snapshot before = v.snapshot();
    auto result = v.commit(v.plan("op-1", c.changes, c.directories, {}, c.moves));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "IO_ERROR");
    EXPECT_EQ(v.snapshot(), before);
    // Every row ends with the vault restored and the record done with.
    EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
    ASSERT_TRUE(recover_pending_operations(v.config, v.vault));
    // A new identifier commits afterwards, so nothing from the failed plan blocks later writes.
    EXPECT_TRUE(v.commit(v.plan("op-2", {make_change("a.md", "A\n", "A 新\n")})));
  }
}

// A condition that keeps failing (a full disk, a read-only folder) must not leave files
// written earlier with the new text: the rollback goes past the file it cannot restore,
// and does not touch the ones that already hold their old text.
TEST(CommitFaults, ARollbackGoesPastAFileItCannotRestore) {
  CommitVault v;
  for (const char* name : {"a.md", "b.md", "c.md"}) v.write(name, std::string(name) + " 旧");
  Plan plan = v.plan("op-1", {make_change("a.md", "a.md 旧", "a 新"), make_change("b.md", "b.md 旧", "b 新"),
                              make_change("c.md", "c.md 旧", "c 新")});
  // Steps: a, b, c (fails), then the rollback: b (fails again), a.
  FaultyCommitFiles files(
      [](std::size_t step) -> Result<void> {
        if (step == 2) return std::unexpected(io_fault(ENOSPC));
        if (step == 3) return std::unexpected(io_fault(EROFS));
        return {};
      },
      FaultyCommitFiles::AfterFault::kKeepCalling);
  auto result = v.commit(plan, files);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), io_fault(EROFS));
  EXPECT_EQ(files.steps(), 5u);  // c.md, already as it was, is not written again
  // a.md is restored; b.md keeps its new text because its restore failed; c.md was never changed.
  EXPECT_EQ(v.snapshot(), (Snapshot{{"a.md", "a.md 旧"}, {"b.md", "b 新"}, {"c.md", "c.md 旧"}}));
  // The record stays pending because b.md still holds the new text.
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::Pending);

  // Recovery restores b.md and completes the record.
  ASSERT_TRUE(recover_pending_operations(v.config, v.vault));
  EXPECT_EQ(v.snapshot(), (Snapshot{{"a.md", "a.md 旧"}, {"b.md", "b.md 旧"}, {"c.md", "c.md 旧"}}));
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
}

// A note's mode is no part of its record: it travels with the note on the disk.
TEST(CommitPlan, AMovedNoteKeepsItsModeThroughMoveRestoreAndFailure) {
  CommitVault v;
  v.write("a.md", "A\n");
  // 0600 differs from the mode a freshly written file usually gets, so a lost mode would show.
  ASSERT_EQ(::chmod(v.file("a.md").c_str(), 0600), 0);
  // Deletes a.md and creates 新/a.md with the same bytes, recorded as a move; each attempt takes
  // its own identifier.
  auto move_plan = [&](std::string id) {
    return v.plan(std::move(id), {make_change("a.md", "A\n", std::nullopt), make_change("新/a.md", std::nullopt, "A\n")},
                  {"新"}, {}, {{"a.md", "新/a.md"}});
  };

  // The copy fails to be written: the rollback leaves the source as it was.
  FaultyCommitFiles failing([](std::size_t step) -> Result<void> {
    if (step == 0) return std::unexpected(io_fault(EIO));
    return {};
  });
  ASSERT_FALSE(v.commit(move_plan("op-0"), failing));
  EXPECT_EQ(mode_of(v.file("a.md")), 0600u);

  auto moved = v.commit(move_plan("op-1"));
  ASSERT_TRUE(moved) << outcome(moved);
  EXPECT_FALSE(fs::exists(v.file("a.md")));
  EXPECT_EQ(mode_of(v.file("新/a.md")), 0600u);

  auto record = v.record("op-1");
  // The inverse is made under the fixture's current generation, so the commit accepts it.
  Plan back = inverse_plan(*record, "op-2", v.generation);
  auto restored = v.commit(back);
  ASSERT_TRUE(restored) << outcome(restored);
  EXPECT_EQ(v.read("a.md"), "A\n");
  EXPECT_EQ(mode_of(v.file("a.md")), 0600u);
}

// Whether another open file waits for a lock on `folder` (a "->" line of /proc/locks
// naming its inode).
bool someone_waits_for(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  // /proc/locks names a file as major:minor:inode; the leading colon and trailing space keep this
  // from matching a number that merely contains the inode's digits.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

// Two servers with different configuration folders granting one vault never meet at the
// operation lock; the lock on the vault's folder makes the second commit wait and then
// find that the note it was planned for has changed.
TEST(CommitPlan, WritersOfOtherConfigurationFoldersTakeTurns) {
  CommitVault first;
  first.write("a.md", "A\n");
  Access access = default_access();
  access.enabled = true;
  access.vault_path = first.vault.text();
  access.write = true;
  // A second configuration folder grants write access to the same vault, and the second fixture
  // takes its generation.
  auto saved = save_access(first.dir / "config-2", access);
  ASSERT_TRUE(saved);
  CommitVault second(first.dir / "config-2", first.vault, saved->generation);

  std::atomic<bool> reached{false};
  std::atomic<bool> release{false};
  // The first commit reports reaching its first step, then spins there until released, holding its
  // locks.
  FaultyCommitFiles holding([&](std::size_t) -> Result<void> {
    reached = true;
    while (!release) std::this_thread::yield();
    return {};
  });
  // Starts as a failure, so a thread that never assigned its result is caught by the checks below.
  Result<Json> first_result = fail(kIoError, "not run");
  std::thread first_writer([&] {
    first_result = first.commit(first.plan("op-1", {make_change("a.md", "A\n", "第一\n")}), holding);
  });
  while (!reached) std::this_thread::yield();

  std::atomic<bool> second_done{false};
  Result<Json> second_result = fail(kIoError, "not run");
  std::thread second_writer([&] {
    second_result = second.commit(second.plan("op-1", {make_change("a.md", "A\n", "第二\n")}));
    second_done = true;
  });
  while (!second_done && !someone_waits_for(first.vault.path())) std::this_thread::yield();
  EXPECT_FALSE(second_done) << "the second writer did not wait";
  release = true;
  first_writer.join();
  second_writer.join();

  ASSERT_TRUE(first_result) << outcome(first_result);
  ASSERT_FALSE(second_result);
  // The second commit runs after the first and finds a.md holding the first writer's text.
  EXPECT_EQ(second_result.error(), (Fault{"VERSION_CONFLICT", "a.md 已变化，不能覆盖"}));
  EXPECT_EQ(first.read("a.md"), "第一\n");
}

// While a folder of the vault is swapped, again and again, for a link to a folder outside,
// commits writing, creating and removing in it may fail but never touch the outside.
TEST(CommitPlan, AFolderSwappedForALinkMidCommitNeverLeadsOutside) {
  CommitVault v;
  const fs::path outside = v.dir / "outside";
  constexpr int kCommits = 120;
  for (int i = 0; i < kCommits; ++i) {
    // Every outside file has the same name as a note inside sub, so a commit that followed the
    // link would delete or write outside.
    fs::create_directories(outside);
    std::ofstream(outside / ("x" + std::to_string(i) + ".md"), std::ios::binary) << "outside";
    v.write("sub/x" + std::to_string(i) + ".md", "inside");
  }
  Snapshot outside_before = snapshot_of(outside);

  std::atomic<bool> stop{false};
  // Repeatedly moves sub aside, puts a link to outside in its place, removes the link and moves
  // sub back, so sub is briefly a link.
  std::thread swapper([&] {
    const fs::path sub = v.file("sub");
    const fs::path real = v.file("sub.real");
    while (!stop) {
      ::rename(sub.c_str(), real.c_str());
      ::symlink(outside.c_str(), sub.c_str());
      ::unlink(sub.c_str());
      ::rename(real.c_str(), sub.c_str());
    }
  });
  int succeeded = 0;
  for (int i = 0; i < kCommits; ++i) {
    std::string n = std::to_string(i);
    // Each commit creates sub/n<i>.md and deletes sub/x<i>.md.
    auto result = v.commit(v.plan("op-" + n, {make_change("sub/n" + n + ".md", std::nullopt, "new"),
                                              make_change("sub/x" + n + ".md", "inside", std::nullopt)}));
    if (result) ++succeeded;
  }
  stop = true;
  swapper.join();
  ASSERT_TRUE(fs::is_directory(v.file("sub")) && !fs::is_symlink(v.file("sub")));

  EXPECT_EQ(snapshot_of(outside), outside_before);
  // What a swap interrupted is rolled back once the folder stays put.
  ASSERT_TRUE(recover_pending_operations(v.config, v.vault));
  EXPECT_EQ(snapshot_of(outside), outside_before);
  for (int i = 0; i < kCommits; ++i) {
    std::string n = std::to_string(i);
    auto record = v.record("op-" + n);
    // Only committed records are checked: a commit may fail while the folder is swapped.
    if (!record || record->status != PlanStatus::Committed) continue;
    EXPECT_EQ(v.read("sub/n" + n + ".md"), "new");
    EXPECT_FALSE(fs::exists(v.file("sub/x" + n + ".md")));
  }
  // No temporary write file may be left anywhere in the vault.
  for (const auto& [path, content] : v.snapshot()) EXPECT_FALSE(path.find(".qvl-write-") != std::string::npos) << path;
  // The success count is only reported, since it depends on timing.
  RecordProperty("succeeded", succeeded);
}

}  // namespace
}  // namespace qvl::core
