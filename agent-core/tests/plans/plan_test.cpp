/*
 * Tests reading and writing the stored plan record. parse_plan accepts the golden record in any
 * key order, with extra keys, as compact text or in array form, and plan_record_text writes it
 * back byte for byte. Only remove_directories, observed and request_fingerprint may be left out.
 * Malformed input is refused with a message naming the path of the bad field, and nesting is
 * capped at 128 levels. The change-list writers are checked last: one keeps the field order, the
 * other sorts keys.
 */
#include "plans/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "golden_record.h"

namespace qvl::core {
namespace {

// Each call parses a fresh copy, so one test's edits never reach another. without and with return
// that copy as compact text with one key removed or replaced.
Json golden_json() { return read_json(kGoldenRecord).value(); }

std::string without(std::string_view key) {
  Json value = golden_json();
  value.erase(std::string(key));
  return compact_json(value);
}

std::string with(std::string_view key, Json replacement) {
  Json value = golden_json();
  value[std::string(key)] = std::move(replacement);
  return compact_json(value);
}

TEST(PlanRecord, RoundTripsTheRecordFileByteForByte) {
  auto plan = parse_plan(kGoldenRecord);
  ASSERT_TRUE(plan) << plan.error();
  // Writing back must reproduce the file exactly, whitespace and key order included.
  EXPECT_EQ(plan_record_text(*plan), kGoldenRecord);

  EXPECT_EQ(plan->status, PlanStatus::Committed);
  ASSERT_EQ(plan->changes.size(), 3u);
  EXPECT_EQ(plan->changes[0], make_change("日记/新.md", std::nullopt, "# 新\n"));
  EXPECT_EQ(plan->changes[2], make_change("empty.md", "", "x"));
  // A change whose before is "" stays distinct from one whose before is missing.
  EXPECT_NE(plan->changes[2].before, std::nullopt) << "an empty file is not an absent one";
}

TEST(PlanRecord, ReadsAnyLayoutAndWritesOnlyTheRecordFields) {
  // Reversed key order at every level, extra keys at both levels, compact text.
  OrderedJson scrambled = OrderedJson::object();
  OrderedJson golden = read_ordered_json(kGoldenRecord).value();
  scrambled["extra"] = {{"anything", {1, 2, {{"deep", nullptr}}}}};
  // Copies the top-level keys in reverse after the extra key, so none is where the golden record
  // puts it. The loop below does the same inside each change.
  for (auto it = golden.rbegin(); it != golden.rend(); ++it) scrambled[it.key()] = it.value();
  for (auto& change : scrambled["changes"]) {
    OrderedJson reordered = {{"note", "ignored"}};
    for (auto it = change.rbegin(); it != change.rend(); ++it) reordered[it.key()] = it.value();
    change = reordered;
  }
  auto plan = parse_plan(compact_json(scrambled));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan_record_text(*plan), kGoldenRecord);
}

// Only the three optional fields and a change's before and after may be missing. result must be
// present but may be null, as the last check shows.
TEST(PlanRecord, DefaultsOnlyTheOptionalFields) {
  auto plan = parse_plan(without("remove_directories"));
  ASSERT_TRUE(plan) << plan.error();
  Json sparse = golden_json();
  sparse.erase("remove_directories");
  sparse.erase("observed");
  sparse.erase("request_fingerprint");
  sparse["changes"] = Json::array({{{"path", "only.md"}}});
  plan = parse_plan(compact_json(sparse));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_TRUE(plan->remove_directories.empty());
  EXPECT_TRUE(plan->observed.empty());
  EXPECT_EQ(plan->request_fingerprint, "");
  // A change given only its path reads with both before and after absent.
  EXPECT_EQ(plan->changes, (std::vector<Change>{Change{"only.md", std::nullopt, std::nullopt}}));

  auto null_result = parse_plan(with("result", nullptr));
  ASSERT_TRUE(null_result) << null_result.error();
  EXPECT_TRUE(null_result->result.is_null());
}

TEST(PlanRecord, RefusesWhatIsNotARecord) {
  Json missing_path = golden_json();
  missing_path["changes"][1].erase("path");
  Json two_missing = golden_json();
  two_missing.erase("status");
  two_missing.erase("warnings");
  Json short_plan = Json::array();
  for (int i = 0; i < 13; ++i) short_plan.push_back("x");
  Json long_change = golden_json();
  long_change["changes"][0] = Json::array({"a.md", nullptr, nullptr, nullptr});

  // The expected message only needs to appear within the reader's error text. With two fields
  // missing, the one reported is warnings. The array forms must have exactly 14 elements for a
  // plan and 3 for a change.
  struct Case {
    std::string text;
    std::string message;  // a part of the reader's text
  };
  for (const auto& [text, message] : std::vector<Case>{
           {without("warnings"), "missing field `warnings`"},
           {without("result"), "missing field `result`"},
           {compact_json(two_missing), "missing field `warnings`"},
           {compact_json(missing_path), "`changes[1]`: missing field `path`"},
           {with("id", nullptr), "`id`: invalid type: null"},
           {with("directories", {"a", 1}), "`directories[1]`: invalid type: an integer"},
           {with("moves", {{"a.md", nullptr}}), "`moves.a.md`: invalid type: null"},
           {with("changes", {{{"path", "a.md"}, {"after", 5}}}), "`changes[0].after`"},
           {with("status", "done"), "unknown variant `done`"},
           {R"({"status": "planned", "status": "planned"})", "duplicate key `status`"},
           {compact_json(short_plan), "invalid length 13, expected struct Plan with 14 elements"},
           {compact_json(long_change), "invalid length 4, expected struct Change with 3 elements"},
           {"[]", "struct Plan with 14 elements"},
           {"\"plan\"", "invalid type: a string, expected struct Plan"},
           {kGoldenRecord + "\n}", "trailing characters at line 60 column 1"},
       }) {
    auto plan = parse_plan(text);
    ASSERT_FALSE(plan) << text;
    EXPECT_NE(plan.error().find(message), std::string::npos) << plan.error();
  }
  // Trailing white space is accepted, while the extra "}" above is refused as trailing characters.
  EXPECT_TRUE(parse_plan(kGoldenRecord + " \r\n\t")) << "white space after the value is fine";
}

// Builds the plan as an array of the golden values in field order. Element 4 holds changes, and
// its first change is replaced by the same change in its three-element array form.
TEST(PlanRecord, ReadsTheArrayForms) {
  Json plan_array = Json::array();
  OrderedJson golden = read_ordered_json(kGoldenRecord).value();
  for (auto& [key, value] : golden.items()) plan_array.push_back(Json(value));
  plan_array[4][0] = Json::array({"日记/新.md", nullptr, "IyDmlrAK"});
  auto plan = parse_plan(compact_json(plan_array));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan_record_text(*plan), kGoldenRecord);

  EXPECT_EQ(parse_change(R"(["a.md", "", null])").value(), make_change("a.md", "", std::nullopt));
  // A change array of two elements is refused, not filled with a missing after.
  EXPECT_FALSE(parse_change(R"(["a.md", ""])"));
}

TEST(PlanRecord, LimitsNestingWithTheRecordAsTheFirstLevel) {
  // The record is level 1 and "result" level 2, so n more arrays inside reach 2 + n.
  auto nested = [](std::size_t levels) {
    // Insertion just before the record's closing brace adds "result" back as an array holding
    // `levels` nested empty arrays: 126 reaches 2 + 126 = 128 levels and passes, while 127 reaches
    // 129 and is refused.
    std::string inner = std::string(levels, '[') + std::string(levels, ']');
    std::string text = without("result");
    text.insert(text.size() - 1, ",\"result\":[" + inner + "]");
    return text;
  };
  EXPECT_TRUE(parse_plan(nested(126)));
  auto refused = parse_plan(nested(127));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("nesting deeper than 128 levels"), std::string::npos);
}

TEST(ChangeLists, WriteFieldOrderCompactAndSortedValues) {
  std::vector<Change> changes{make_change("a/\"q\".md", "", std::nullopt),
                              make_change("b.md", std::nullopt, "é\n")};
  // compact_change_list keeps the path, before, after order, escapes the quote in the path, and
  // writes the texts encoded.
  EXPECT_EQ(compact_change_list(changes),
            R"([{"path":"a/\"q\".md","before":"","after":null},)"
            R"({"path":"b.md","before":null,"after":"w6kK"}])");
  // change_value gives the same change as an object whose keys compact_json writes sorted.
  EXPECT_EQ(compact_json(change_value(changes[1])),
            R"({"after":"w6kK","before":null,"path":"b.md"})");
}

}  // namespace
}  // namespace qvl::core
