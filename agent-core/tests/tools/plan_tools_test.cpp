/*
 * Exercises the batch-edit tools end to end on a PlanVault fixture. plan_changes stores a preview
 * under an operation id, and apply_changes writes it only when "confirmed" is exactly the boolean
 * true. list_operations and restore_operation then read and undo the records those calls leave
 * behind. Because plans are keyed by operationId, each test checks how a repeated id is answered:
 * a stored preview or result comes back unchanged, a different request is refused, and a
 * rolled-back record is planned afresh. Note contents are read after each step to show that
 * refusals and replays write nothing.
 */
#include "tools/plan_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plans/operation_history.h"
#include "tools/operation_tools.h"
#include "plans/plan.h"
#include "plan_vault_fixture.h"

namespace qvl::core {
namespace {

using qvl::testing::PlanVault;

// Builds one replace_note change whose expectedRevision is the note's revision at this moment, so
// a change built after the note is rewritten carries a different revision.
Json replace(const PlanVault& v, std::string path, std::string content) {
  return Json{{"action", "replace_note"},
              {"path", path},
              {"content", std::move(content)},
              {"expectedRevision", v.revision(path)}};
}

// plan, refused apply, apply, replay, list, restore, restore of the restore: the files
// are checked after every step.
TEST(PlanTools, WholeRoadFromPlanToRestoreOfTheRestore) {
  PlanVault v;
  v.write("a.md", "# A\n");
  v.write("资料/b.md", "b 旧\n");
  const auto& cfg = v.config();
  Json args{{"operationId", "op-1"},
            {"changes", Json::array({replace(v, "a.md", "# A 新\n"), replace(v, "资料/b.md", "b 新\n")})}};

  // Planning only records the preview: both notes keep their old text until apply.
  auto preview = plan_changes(cfg, v.access, v.vault(), args);
  ASSERT_TRUE(preview) << fault_to_string(preview.error());
  EXPECT_EQ((*preview)["planId"], "op-1");
  EXPECT_EQ((*preview)["status"], "planned");
  EXPECT_EQ((*preview)["changes"].size(), 2u);
  EXPECT_EQ(v.read("a.md"), "# A\n");
  EXPECT_EQ(v.read("资料/b.md"), "b 旧\n");

  // The same plan asked again answers the stored preview and writes nothing new.
  auto again = plan_changes(cfg, v.access, v.vault(), args);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *preview);

  // A missing field, false, the string "true" and the number 1 are each refused, so only a JSON
  // boolean true counts as confirmation.
  for (const Json& confirmed : {Json(), Json(false), Json("true"), Json(1)}) {
    Json apply{{"planId", "op-1"}};
    if (!confirmed.is_null()) apply["confirmed"] = confirmed;
    auto refused = apply_changes(cfg, v.access, v.vault(), apply);
    ASSERT_FALSE(refused) << confirmed.dump();
    EXPECT_EQ(refused.error().code, "CONFIRMATION_REQUIRED");
    EXPECT_EQ(refused.error().message, kConfirmationRequiredMessage);
  }
  EXPECT_EQ(v.read("a.md"), "# A\n");

  Json apply{{"planId", "op-1"}, {"confirmed", true}};
  auto committed = apply_changes(cfg, v.access, v.vault(), apply);
  ASSERT_TRUE(committed) << fault_to_string(committed.error());
  EXPECT_EQ((*committed)["status"], "committed");
  EXPECT_EQ((*committed)["operationId"], "op-1");
  EXPECT_EQ(v.read("a.md"), "# A 新\n");
  EXPECT_EQ(v.read("资料/b.md"), "b 新\n");

  // A replay answers the stored result without writing: a file edited since stays.
  v.write("a.md", "# A 新\n");
  auto replay = apply_changes(cfg, v.access, v.vault(), apply);
  ASSERT_TRUE(replay) << fault_to_string(replay.error());
  EXPECT_EQ(*replay, *committed);
  EXPECT_EQ(v.read("a.md"), "# A 新\n");

  // After the apply the same changes, read afresh, make another plan than the stored one.
  Json fresh{{"operationId", "op-1"},
             {"changes", Json::array({replace(v, "a.md", "# A 新\n"), replace(v, "资料/b.md", "b 新\n")})}};
  // a.md and b.md now hold the new text, so their revisions differ from those in the stored plan;
  // the same operationId then names a different request and is refused, not overwritten.
  auto reused = plan_changes(cfg, v.access, v.vault(), fresh);
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().code, "OPERATION_ID_REUSED");
  EXPECT_EQ(reused.error().message, kPlanIdReusedMessage);

  auto listed = list_operations(cfg, v.access, v.vault(), Json::object());
  ASSERT_TRUE(listed) << fault_to_string(listed.error());
  ASSERT_EQ((*listed)["operations"].size(), 1u);
  Json item = (*listed)["operations"][0];
  EXPECT_TRUE(item["time"].is_number_integer());
  // The time stamp varies between runs, so it is checked only for its type and dropped before the
  // rest of the item is compared.
  item.erase("time");
  EXPECT_EQ(item,
            (Json{{"directories", Json::array()},
                  {"id", "op-1"},
                  {"operation", "batch"},
                  {"paths", Json::array({"a.md", "资料/b.md"})},
                  {"status", "committed"}}));

  // Restoring op-1 under the new id r-1 writes both notes back to their text from before the
  // apply.
  auto restored = restore_operation(cfg, v.access, v.vault(), Json{{"operationId", "op-1"}, {"restoreId", "r-1"}});
  ASSERT_TRUE(restored) << fault_to_string(restored.error());
  EXPECT_EQ((*restored)["operationId"], "r-1");
  EXPECT_EQ(v.read("a.md"), "# A\n");
  EXPECT_EQ(v.read("资料/b.md"), "b 旧\n");

  // Restoring the restore puts the applied text back, so restores chain; op-1, r-1 and r-2 then
  // make three listed operations.
  auto redone = restore_operation(cfg, v.access, v.vault(), Json{{"operationId", "r-1"}, {"restoreId", "r-2"}});
  ASSERT_TRUE(redone) << fault_to_string(redone.error());
  EXPECT_EQ(v.read("a.md"), "# A 新\n");
  EXPECT_EQ(v.read("资料/b.md"), "b 新\n");

  auto records = list_operations(cfg, v.access, v.vault(), Json::object());
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)["operations"].size(), 3u);
  // The record of a restore is stored with operation "restore" and committed status.
  auto record = load_operation_record(cfg, v.vault(), "r-2");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->operation, "restore");
  EXPECT_EQ(record->status, PlanStatus::Committed);
}

TEST(PlanTools, RefusesWhatCannotBePlannedOrApplied) {
  PlanVault v;
  v.write("a.md", "# A\n");
  const auto& cfg = v.config();
  // An empty object, a string, an object in place of an array and a non-object argument all get
  // the same message.
  for (const Json& args : {Json::object(), Json{{"changes", "a.md"}}, Json{{"changes", Json::object()}}, Json(3)}) {
    auto refused = plan_changes(cfg, v.access, v.vault(), args);
    ASSERT_FALSE(refused) << args.dump();
    EXPECT_EQ(refused.error().code, "INVALID_ARGUMENT");
    EXPECT_EQ(refused.error().message, kChangesNotArrayMessage);
  }
  // An empty changes array passes the type check but fails the size check.
  auto empty = plan_changes(cfg, v.access, v.vault(), Json{{"changes", Json::array()}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, kPlanSizeMessage);

  // Applying an id with no stored record fails with IO_ERROR rather than a plan error.
  auto missing = apply_changes(cfg, v.access, v.vault(), Json{{"planId", "nope"}, {"confirmed", true}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "IO_ERROR");

  // A commit under way waits for its recovery.
  Plan pending;
  pending.id = "old-1";
  pending.generation = v.access.generation;
  pending.vault = v.vault().text();
  pending.operation = "batch";
  pending.changes = {make_change("a.md", "# A\n", "# B\n")};
  pending.status = PlanStatus::Pending;
  ASSERT_TRUE(save_operation_record(cfg, v.vault(), pending));
  auto refused = apply_changes(cfg, v.access, v.vault(), Json{{"planId", "old-1"}, {"confirmed", true}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "INVALID_PLAN");
  EXPECT_EQ(refused.error().message, kPlanNotCommittableMessage);
  EXPECT_EQ(v.read("a.md"), "# A\n");
}

// A rolled-back record holds nothing committed: the retry the error texts ask for, under
// the same operationId, plans and runs afresh, whatever the old plan held.
TEST(PlanTools, ARolledBackIdentifierIsPlannedAndAppliedAfresh) {
  PlanVault v;
  v.write("a.md", "# A\n");
  const auto& cfg = v.config();
  Plan rolled_back;
  rolled_back.id = "op-1";
  rolled_back.generation = v.access.generation;
  rolled_back.vault = v.vault().text();
  rolled_back.operation = "batch";
  // The old text recorded for a.md differs from what a.md holds now.
  rolled_back.changes = {make_change("a.md", "# 更早\n", "# B\n")};
  rolled_back.fingerprint = "an older plan";
  rolled_back.status = PlanStatus::RolledBack;
  ASSERT_TRUE(save_operation_record(cfg, v.vault(), rolled_back));

  auto retried = apply_changes(cfg, v.access, v.vault(), Json{{"planId", "op-1"}, {"confirmed", true}});
  ASSERT_FALSE(retried);  // the old plan is checked against the note as it is now
  EXPECT_EQ(retried.error().code, "VERSION_CONFLICT");

  Json args{{"operationId", "op-1"}, {"changes", Json::array({replace(v, "a.md", "# A 新\n")})}};
  // Planning under the rolled-back id succeeds, and the next apply commits the new change rather
  // than the old one.
  auto preview = plan_changes(cfg, v.access, v.vault(), args);
  ASSERT_TRUE(preview) << fault_to_string(preview.error());
  EXPECT_EQ((*preview)["status"], "planned");
  auto committed = apply_changes(cfg, v.access, v.vault(), Json{{"planId", "op-1"}, {"confirmed", true}});
  ASSERT_TRUE(committed) << fault_to_string(committed.error());
  EXPECT_EQ(v.read("a.md"), "# A 新\n");
}

TEST(PlanTools, WithoutIdentifierEveryPlanIsNew) {
  PlanVault v;
  v.write("a.md", "# A\n");
  // A non-string operationId counts as none: each call draws its own identifier, so the same args
  // plan twice.
  Json args{{"operationId", 7}, {"changes", Json::array({replace(v, "a.md", "# B\n")})}};
  auto first = plan_changes(v.config(), v.access, v.vault(), args);
  auto second = plan_changes(v.config(), v.access, v.vault(), args);
  ASSERT_TRUE(first && second);
  std::string id = (*first)["planId"];
  // A drawn id is 36 characters long, and the preview is stored under it so it can be loaded back.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_NE((*first)["planId"], (*second)["planId"]);
  EXPECT_TRUE(load_operation_record(v.config(), v.vault(), id));
}

// A record that exists but cannot be read is never taken for a free identifier.
TEST(PlanTools, NeverStoresAPreviewOverAnUnreadableRecord) {
  PlanVault v;
  v.write("a.md", "# A\n");
  Json args{{"operationId", "op-1"}, {"changes", Json::array({replace(v, "a.md", "# B\n")})}};
  // operation_record_path gives the file an op-1 record would occupy; the loop fills it first with
  // text that is not JSON, then with JSON holding only an id.
  auto record = operation_record_path(v.config(), v.vault(), "op-1");
  ASSERT_TRUE(record);
  for (std::string damaged : {"{not json", "{\"id\": \"op-1\"}"}) {
    {
      std::ofstream out(*record, std::ios::binary | std::ios::trunc);
      out << damaged;
    }
    auto refused = plan_changes(v.config(), v.access, v.vault(), args);
    ASSERT_FALSE(refused) << damaged;
    EXPECT_EQ(refused.error().code, "INVALID_RECORD");
    // plan_changes leaves the damaged bytes exactly as they were instead of writing its preview
    // over them.
    EXPECT_EQ(qvl::testing::TempDir::read_file(*record), damaged);
  }
}

}  // namespace
}  // namespace qvl::core
