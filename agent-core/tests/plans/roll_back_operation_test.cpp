#include "plans/roll_back_operation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commit_fixture.h"

namespace qvl::core {
namespace {

using namespace qvl::core::commit_testing;

// What a change's target holds when the rollback comes: the file's bytes, nothing, or a
// folder at its name.
struct Held {
  std::optional<std::string> bytes;
  bool folder = false;
};
const Held kNothing{};
const Held kFolder{std::nullopt, true};
Held bytes(std::string text) { return Held{std::move(text), false}; }

void put(const CommitVault& v, const std::string& path, const Held& held) {
  if (held.folder) fs::create_directories(v.file(path));
  if (held.bytes) v.write(path, *held.bytes);
}

TEST(RollBackOperation, JudgesEachFileByWhatItHoldsNow) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;
    Held now;
    std::optional<Held> restored;  // none: RECOVERY_CONFLICT and the file left as it is
  };
  for (const auto& c : std::vector<Case>{
           {"rewritten, holds after", "旧", "新", bytes("新"), bytes("旧")},
           {"rewritten, still holds before", "旧", "新", bytes("旧"), bytes("旧")},
           {"rewritten, holds other bytes", "旧", "新", bytes("别人的"), std::nullopt},
           // Nothing is overwritten by bringing it back, and without it the note is lost.
           {"rewritten, gone", "旧", "新", kNothing, bytes("旧")},
           {"rewritten, a folder at its name", "旧", "新", kFolder, std::nullopt},
           {"created, holds after", std::nullopt, "新", bytes("新"), kNothing},
           {"created, never written", std::nullopt, "新", kNothing, kNothing},
           {"created, holds other bytes", std::nullopt, "新", bytes("别人的"), std::nullopt},
           {"created empty, holds after", std::nullopt, "", bytes(""), kNothing},
           {"deleted, gone", "旧", std::nullopt, kNothing, bytes("旧")},
           {"deleted, still there", "旧", std::nullopt, bytes("旧"), bytes("旧")},
           {"deleted, holds other bytes", "旧", std::nullopt, bytes("别人的"), std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    CommitVault v;
    v.write("keep.md", "keep");
    put(v, "f.md", c.now);
    Plan plan = v.plan("op-1", {make_change("f.md", c.before, c.after)});
    plan.status = PlanStatus::Pending;
    Snapshot before = v.snapshot();

    auto undone = roll_back_operation(v.config, v.vault, plan);
    if (!c.restored) {
      ASSERT_FALSE(undone);
      EXPECT_EQ(undone.error(),
                (Fault{"RECOVERY_CONFLICT", "文件已被其他程序修改，保留恢复记录，请人工检查"}));
      EXPECT_EQ(v.snapshot(), before);
      EXPECT_FALSE(v.record("op-1"));
      continue;
    }
    ASSERT_TRUE(undone) << fault_to_string(undone.error());
    Snapshot expected{{"keep.md", "keep"}};
    if (c.restored->bytes) expected["f.md"] = *c.restored->bytes;
    EXPECT_EQ(v.snapshot(), expected);
    EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
  }
}

TEST(RollBackOperation, RestoresFromTheLastChangeToTheFirstAndKeepsTheRecordOnConflict) {
  CommitVault v;
  // The first change was written over by someone else; the later ones are undone first,
  // and a second attempt after the repair completes.
  v.write("a.md", "别人的");
  v.write("b.md", "B 新");
  Plan plan =
      v.plan("op-1", {make_change("a.md", "A 旧", "A 新"), make_change("b.md", "B 旧", "B 新")});
  plan.status = PlanStatus::Pending;
  ASSERT_TRUE(save_operation_record(v.config, v.vault, plan));

  auto undone = roll_back_operation(v.config, v.vault, plan);
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error().code, "RECOVERY_CONFLICT");
  EXPECT_EQ(v.snapshot(), (Snapshot{{"a.md", "别人的"}, {"b.md", "B 旧"}}));
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::Pending);

  v.write("a.md", "A 新");
  ASSERT_TRUE(roll_back_operation(v.config, v.vault, plan));
  EXPECT_EQ(v.snapshot(), (Snapshot{{"a.md", "A 旧"}, {"b.md", "B 旧"}}));
  EXPECT_EQ(v.record("op-1")->status, PlanStatus::RolledBack);
}

TEST(RollBackOperation, MakesRemovedCategoriesAgainAndRemovesCreatedOnes) {
  CommitVault v;
  // An inverse plan half applied: it removed "旧/子" and its note, and made "新/深".
  fs::create_directories(v.file("新/深"));
  v.write("新/深/n.md", "n");
  Plan plan = v.plan(
      "op-1",
      {make_change("旧/子/m.md", "m", std::nullopt), make_change("新/深/n.md", std::nullopt, "n")},
      {"新", "新/深"}, {"旧", "旧/子"});
  ASSERT_TRUE(roll_back_operation(v.config, v.vault, plan));
  EXPECT_EQ(v.snapshot(),
            (Snapshot{{"旧", "<folder>"}, {"旧/子", "<folder>"}, {"旧/子/m.md", "m"}}));

  // A category the plan made that now holds a stranger's file stays, and so does the record.
  CommitVault w;
  w.write("新/别人.md", "x");
  Plan made = w.plan("op-2", {}, {"新"});
  made.status = PlanStatus::Pending;
  ASSERT_TRUE(save_operation_record(w.config, w.vault, made));
  auto undone = roll_back_operation(w.config, w.vault, made);
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error(), (Fault{"RECOVERY_CONFLICT", "新分类有其他文件，保留恢复记录"}));
  EXPECT_EQ(w.snapshot(), (Snapshot{{"新", "<folder>"}, {"新/别人.md", "x"}}));
  EXPECT_EQ(w.record("op-2")->status, PlanStatus::Pending);
}

}  // namespace
}  // namespace qvl::core
