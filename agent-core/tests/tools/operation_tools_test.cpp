/*
 * Exercises list_operations and restore_operation on a PlanVault fixture. Records come either from
 * save_operation_record directly, with modification times set by hand, or from plan_changes
 * followed by apply_changes, which commit real edits that restore_operation then undoes. The tests
 * check the listing's order and cap, which files in the history folder it reads, the manage right
 * needed to undo moves and folders, and refusal when a note changed after the commit.
 */
#include "tools/operation_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plans/operation_history.h"
#include "plans/plan.h"
#include "tools/plan_tools.h"
#include "plan_vault_fixture.h"

namespace qvl::core {
namespace {

using qvl::testing::PlanVault;

// Builds a batch record for the fixture's vault and generation, Committed unless told otherwise,
// holding two changes to the same note n.md.
Plan record(const PlanVault& v, std::string id, PlanStatus status = PlanStatus::Committed) {
  Plan plan;
  plan.id = std::move(id);
  plan.generation = v.access.generation;
  plan.vault = v.vault().text();
  plan.operation = "batch";
  plan.changes = {make_change("n.md", "a", "b"), make_change("n.md", "b", "c")};
  plan.status = status;
  return plan;
}

std::vector<std::string> listed_ids(const Json& listing) {
  std::vector<std::string> ids;
  for (const auto& item : listing["operations"]) ids.push_back(item["id"]);
  return ids;
}

// 150 records whose modification times run against their identifiers in pairs: the list
// holds the 100 newest, newest first, a tie in identifier order.
TEST(ListOperations, NewestHundredFirst) {
  PlanVault v;
  auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 150; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "op-%03d", 149 - i);  // identifier order opposite to time order
    ASSERT_TRUE(save_operation_record(v.config(), v.vault(), record(v, id)));
    // Dividing i by 2 gives each consecutive pair the same second: i = 0 and 1 (op-149, op-148)
    // land at base + 0 s, and so on up to i = 148 and 149 at base + 74 s.
    std::filesystem::last_write_time(history_dir(v.config(), v.vault()) / (std::string(id) + ".json"),
                                     base + std::chrono::seconds(i / 2));
  }
  auto listed = list_operations(v.config(), v.access, v.vault(), Json::object());
  ASSERT_TRUE(listed) << fault_to_string(listed.error());
  auto ids = listed_ids(*listed);
  // Of 150 records only kMaxListedOperations are kept; ids[99] being op-099 shows that the 50
  // oldest, op-100 to op-149, were dropped.
  ASSERT_EQ(ids.size(), kMaxListedOperations);
  // i = 149, 148 share the newest time: identifiers op-000, op-001.
  EXPECT_EQ(ids[0], "op-000");
  EXPECT_EQ(ids[1], "op-001");
  EXPECT_EQ(ids[2], "op-002");
  EXPECT_EQ(ids[99], "op-099");
  // Each change contributes its path, so the two changes to n.md list it twice.
  EXPECT_EQ((*listed)["operations"][0]["paths"], Json::array({"n.md", "n.md"}));
  // The time shown is the record's own modification time.
  auto newest = std::chrono::file_clock::to_sys(base + std::chrono::seconds(74));
  EXPECT_EQ((*listed)["operations"][0]["time"],
            std::chrono::duration_cast<std::chrono::milliseconds>(newest.time_since_epoch()).count());
}

TEST(ListOperations, EmptyHistoryStrayFilesAndDamagedRecords) {
  PlanVault v;
  auto none = list_operations(v.config(), v.access, v.vault(), Json::object());
  ASSERT_TRUE(none);
  // An empty history gives an empty list, not an error.
  EXPECT_EQ(*none, (Json{{"operations", Json::array()}}));

  ASSERT_TRUE(save_operation_record(v.config(), v.vault(), record(v, "op-1")));
  auto folder = history_dir(v.config(), v.vault());
  // Neither notes.txt nor upper.JSON parses, yet the listing still succeeds, so only names ending
  // in lower-case .json are read as records.
  v.write_outside(std::filesystem::relative(folder / "notes.txt", v.root()).string(), "{");
  v.write_outside(std::filesystem::relative(folder / "upper.JSON", v.root()).string(), "{");
  auto listed = list_operations(v.config(), v.access, v.vault(), Json::object());
  ASSERT_TRUE(listed) << fault_to_string(listed.error());
  EXPECT_EQ(listed_ids(*listed), std::vector<std::string>{"op-1"});

  // A .json file whose content is not a valid record fails the whole listing instead of being
  // passed over.
  v.write_outside(std::filesystem::relative(folder / "bad.json", v.root()).string(), "{\"id\": 1}");
  auto damaged = list_operations(v.config(), v.access, v.vault(), Json::object());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().code, "INVALID_RECORD");
  EXPECT_EQ(damaged.error().message, "恢复记录损坏");
}

// Moves and folders change the vault's shape, so undoing them takes the manage right;
// that is checked before the record's status, and a plain edit needs no more than write.
TEST(RestoreOperation, ManageRightForMovesAndFolders) {
  PlanVault v;
  v.write("a.md", "# A\n");
  const auto& cfg = v.config();
  Json move{{"action", "move_note"}, {"path", "a.md"}, {"destination", "新/a.md"},
            {"expectedRevision", v.revision("a.md")}};
  ASSERT_TRUE(plan_changes(cfg, v.access, v.vault(), Json{{"operationId", "mv"}, {"changes", Json::array({move})}}));
  ASSERT_TRUE(apply_changes(cfg, v.access, v.vault(), Json{{"planId", "mv"}, {"confirmed", true}}));
  ASSERT_EQ(v.read("新/a.md"), "# A\n");
  Json edit{{"action", "replace_note"}, {"path", "新/a.md"}, {"content", "# A 改\n"},
            {"expectedRevision", v.revision("新/a.md")}};
  ASSERT_TRUE(plan_changes(cfg, v.access, v.vault(), Json{{"operationId", "ed"}, {"changes", Json::array({edit})}}));
  ASSERT_TRUE(apply_changes(cfg, v.access, v.vault(), Json{{"planId", "ed"}, {"confirmed", true}}));
  // This is a Planned record with a directory entry, so its status alone would refuse a restore.
  Plan planned_move = record(v, "planned-mv", PlanStatus::Planned);
  planned_move.directories = {"x"};
  ASSERT_TRUE(save_operation_record(cfg, v.vault(), planned_move));

  Access no_manage = v.access;
  no_manage.manage = false;
  // planned-mv gets the manage refusal, not the status one, even though it was never committed.
  for (std::string id : {"mv", "planned-mv"}) {
    auto refused = restore_operation(cfg, no_manage, v.vault(), Json{{"operationId", id}, {"restoreId", "r-" + id}});
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().code, "PERMISSION_DENIED");
    EXPECT_EQ(refused.error().message, kRestoreNeedsManageMessage);
  }
  // With manage granted, the same record reaches the status check.
  auto not_committed = restore_operation(cfg, v.access, v.vault(), Json{{"operationId", "planned-mv"}, {"restoreId", "r"}});
  ASSERT_FALSE(not_committed);
  EXPECT_EQ(not_committed.error().code, "INVALID_RECORD");
  EXPECT_EQ(not_committed.error().message, kRestoreNotCommittedMessage);

  // ed is undone first, using the write right alone, which returns 新/a.md to the bytes the move
  // left there before mv is undone.
  auto edit_undone = restore_operation(cfg, no_manage, v.vault(), Json{{"operationId", "ed"}, {"restoreId", "r-ed"}});
  ASSERT_TRUE(edit_undone) << fault_to_string(edit_undone.error());
  EXPECT_EQ(v.read("新/a.md"), "# A\n");
  auto move_undone = restore_operation(cfg, v.access, v.vault(), Json{{"operationId", "mv"}, {"restoreId", "r-mv"}});
  ASSERT_TRUE(move_undone) << fault_to_string(move_undone.error());
  EXPECT_EQ(v.read("a.md"), "# A\n");
  // Undoing the move also removes the 新 folder that the move made.
  EXPECT_FALSE(std::filesystem::exists(v.vault().path() / "新"));
}

TEST(RestoreOperation, RefusesANoteEditedSinceAndWritesNothing) {
  PlanVault v;
  v.write("a.md", "# A\n");
  const auto& cfg = v.config();
  Json edit{{"action", "replace_note"}, {"path", "a.md"}, {"content", "# B\n"},
            {"expectedRevision", v.revision("a.md")}};
  ASSERT_TRUE(plan_changes(cfg, v.access, v.vault(), Json{{"operationId", "ed"}, {"changes", Json::array({edit})}}));
  ASSERT_TRUE(apply_changes(cfg, v.access, v.vault(), Json{{"planId", "ed"}, {"confirmed", true}}));
  // This edit by the user after the commit makes the note differ from what ed wrote.
  v.write("a.md", "# C\n");
  auto refused = restore_operation(cfg, v.access, v.vault(), Json{{"operationId", "ed"}, {"restoreId", "r-ed"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "VERSION_CONFLICT");
  // The refusal leaves the user's text in place.
  EXPECT_EQ(v.read("a.md"), "# C\n");
  // restoreId is required, and its absence is reported by name.
  auto missing_id = restore_operation(cfg, v.access, v.vault(), Json{{"operationId", "ed"}});
  ASSERT_FALSE(missing_id);
  EXPECT_EQ(missing_id.error().message, "缺少 restoreId");
}

}  // namespace
}  // namespace qvl::core
