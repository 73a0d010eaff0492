/*
 * Tests inverse_plan, which turns a committed record into a Planned restore plan under a new
 * identifier and generation. The restore plan swaps each change's sides, creates the categories
 * the record removed and removes those it created, reverses the moves and drops the observed
 * hashes. Inverting that plan again gives back the record's changes, categories and moves.
 */
#include "plans/inverse_plan.h"

#include <gtest/gtest.h>

#include "plans/plan.h"
#include "plans/plan_fingerprint.h"

namespace qvl::core {
namespace {

// A committed operation that made a category, wrote a note into it, moved another note
// and removed an empty category.
Plan committed_record() {
  Plan plan;
  plan.id = "op-1";
  plan.generation = "gen-old";
  plan.vault = "/v";
  plan.operation = "batch";
  plan.changes = {make_change("新/a.md", std::nullopt, "# A\n"), make_change("b.md", "old", "new"),
                  make_change("x.md", "moved", std::nullopt), make_change("新/x.md", std::nullopt, "moved")};
  plan.directories = {"新"};
  plan.remove_directories = {"空"};
  plan.warnings = {"w"};
  plan.moves = {{"x.md", "新/x.md"}};
  // Fixed-length filler hashes; only their presence in the record matters here.
  plan.observed = {{"b.md", std::string(64, '0')}};
  plan.fingerprint = std::string(64, 'f');
  plan.request_fingerprint = std::string(64, 'r');
  plan.status = PlanStatus::Committed;
  plan.result = Json{{"status", "committed"}};
  return plan;
}

TEST(InversePlan, UndoesChangesCategoriesAndMoves) {
  Plan record = committed_record();
  Plan inverse = inverse_plan(record, "restore-1", "gen-now");

  EXPECT_EQ(inverse.id, "restore-1");
  EXPECT_EQ(inverse.generation, "gen-now");
  EXPECT_EQ(inverse.operation, "restore");
  EXPECT_EQ(inverse.status, PlanStatus::Planned);
  EXPECT_EQ(inverse.directories, std::vector<std::string>{"空"});
  EXPECT_EQ(inverse.remove_directories, std::vector<std::string>{"新"});
  EXPECT_EQ(inverse.moves, (PathMap{{"新/x.md", "x.md"}}));
  // The record's observed hashes are dropped; a restore plan carries none.
  EXPECT_TRUE(inverse.observed.empty());
  ASSERT_EQ(inverse.changes.size(), 4u);
  EXPECT_EQ(inverse.changes[0], make_change("新/a.md", "# A\n", std::nullopt));
  EXPECT_EQ(inverse.changes[1], make_change("b.md", "new", "old"));
  EXPECT_EQ(inverse.changes[3], make_change("新/x.md", "moved", std::nullopt));
  // The fingerprint is recomputed from the inverted changes.
  EXPECT_EQ(inverse.fingerprint, inverse_plan_fingerprint(inverse.changes));
  // Kept from the record; the commit replaces the result.
  EXPECT_EQ(inverse.vault, record.vault);
  EXPECT_EQ(inverse.warnings, record.warnings);
  EXPECT_EQ(inverse.request_fingerprint, record.request_fingerprint);
  EXPECT_EQ(inverse.result, record.result);
}

TEST(InversePlan, TheInverseOfTheInverseHasTheFirstEffect) {
  Plan record = committed_record();
  Plan inverse = inverse_plan(record, "restore-1", "gen-now");
  inverse.status = PlanStatus::Committed;
  Plan again = inverse_plan(inverse, "restore-2", "gen-later");
  EXPECT_EQ(again.id, "restore-2");
  EXPECT_EQ(again.status, PlanStatus::Planned);
  EXPECT_EQ(again.changes, record.changes);
  EXPECT_EQ(again.directories, record.directories);
  EXPECT_EQ(again.remove_directories, record.remove_directories);
  EXPECT_EQ(again.moves, record.moves);
  // Each fingerprint is computed from its own plan's changes, and those changes differ between the
  // two plans.
  EXPECT_NE(again.fingerprint, inverse.fingerprint);
}

}  // namespace
}  // namespace qvl::core
