/*
 * Tests the preview layer that shows a plan to the user before consent. preview_excerpt cuts each
 * note's before and after text around their first difference, counting characters rather than
 * bytes and capping at 2000, and shows only a kind marker for paths that are not ".md" notes.
 * change_preview adds SHA-256 revisions of both sides. plan_preview assembles the whole plan as
 * JSON with sorted keys and shortens every excerpt so the compact text fits kMaxPreviewBytes.
 * commit_paths reports the note revision of each written file.
 */
#include "plans/plan_preview.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vault/canonical_vault.h"
#include "base/json_writer.h"
#include "plans/note_revision.h"
#include "plans/plan.h"
#include "base/sha256.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// `count` characters starting at character `from` of a text of one-byte characters.
std::string chars(const std::string& text, std::size_t from, std::size_t count) { return text.substr(from, count); }

TEST(PreviewExcerpt, ShowsTheTextAroundTheFirstDifference) {
  std::string digits;
  // Builds 10000 characters cycling through '0' to '9', so each index is easy to locate in an
  // expected excerpt.
  for (int i = 0; digits.size() < 10000; ++i) digits += static_cast<char>('0' + i % 10);
  std::string long_note = digits.substr(0, 2001);
  // 1000 digits, then "X" in place of the digit at index 1000, then 3000 more: 4001 characters
  // that first differ at index 1000.
  std::string edited_at_1000 = digits.substr(0, 1000) + "X" + digits.substr(1001, 3000);
  // 9993 characters that first differ from digits at index 9990.
  std::string edited_near_end = digits.substr(0, 9990) + "END";
  std::string chinese = repeat("字", 2001);
  std::string hundred = digits.substr(0, 100);

  struct Case {
    const char* name;
    std::optional<std::string> before, after;
    std::string before_excerpt, after_excerpt;
    bool truncated;
  };
  // Excerpts start 80 characters before the first difference. "differs at 1000" starts at 920 and
  // keeps 2000 characters, so it is truncated. "edit near the end" starts at 9990 - 80 = 9910 and
  // the rest fits. "equal" treats the end (100) as the difference, so it starts at 20. A new note
  // of exactly 2000 characters is not truncated, but one of 2001 is. Invalid UTF-8 gives an empty
  // excerpt. A difference inside a multi-byte character still starts at that character's boundary.
  for (const auto& c : std::vector<Case>{
           {"new note", std::nullopt, "# new\n", "", "# new\n", false},
           {"new long note", std::nullopt, long_note, "", long_note.substr(0, 2000), true},
           {"new note of 2000", std::nullopt, long_note.substr(0, 2000), "", long_note.substr(0, 2000), false},
           {"removed note", "gone\n", std::nullopt, "gone\n", "", false},
           {"differs at 1000", digits.substr(0, 4001), edited_at_1000, chars(digits, 920, 2000),
            chars(edited_at_1000, 920, 2000), true},
           {"equal", hundred, hundred, hundred.substr(20), hundred.substr(20), false},
           {"edit near the end", digits, edited_near_end, digits.substr(9910), edited_near_end.substr(9910), false},
           {"not UTF-8", std::string("\xff\xfe"), "ok", "", "ok", false},
           {"characters, not bytes", std::nullopt, chinese, "", repeat("字", 2000), true},
           {"a difference inside a character", "前a", "剪a", "前a", "剪a", false},
       }) {
    // The path is the same ".md" note in every case, so only the texts decide the excerpt.
    Change change = make_change("n/a.md", c.before, c.after);
    Json excerpt = preview_excerpt(change);
    EXPECT_EQ(excerpt, (Json{{"after", c.after_excerpt}, {"before", c.before_excerpt}, {"truncated", c.truncated}}))
        << c.name;
  }
}

TEST(PreviewExcerpt, FilesThatAreNoNotesShowOnlyTheirKind) {
  Json attachment = Json{{"kind", "attachment_or_metadata"}};
  // Only a name ending in ".md" counts as a note: "notes/a.md.bak" has more after it, and "md" has
  // no dot.
  for (const char* path : {"assets/x.png", ".quorvel-order.json", "notes/a.md.bak", "md"}) {
    Change change = make_change(path, "x", "y");
    EXPECT_EQ(preview_excerpt(change), attachment) << path;
    Json preview = change_preview(change);
    // Revisions hash the raw text even when no excerpt is shown.
    EXPECT_EQ(preview["beforeRevision"], sha256_hex("x")) << path;
    EXPECT_EQ(preview["afterRevision"], sha256_hex("y")) << path;
  }
  // The plan builder takes any letter case of ".md" for a note; so does the preview, so
  // the user sees the text before consenting.
  for (const char* path : {"notes/a.MD", "b.Md"}) {
    EXPECT_EQ(preview_excerpt(make_change(path, "x", "y")),
              (Json{{"after", "y"}, {"before", "x"}, {"truncated", false}}))
        << path;
  }
}

// The golden text pins sorted keys throughout. An absent side gives a null revision, while the
// empty before of gone.md still gets a revision and an empty excerpt.
TEST(PlanPreview, MatchesTheGoldenPreview) {
  Plan plan;
  plan.id = "plan-1";
  plan.changes = {make_change("a.md", "# A\nold\n", "# A\nnew\n"), make_change("assets/x.png", std::nullopt, "PNG"),
                  make_change("gone.md", "", std::nullopt)};
  plan.directories = {"assets"};
  plan.moves = {{"old.md", "new.md"}};
  plan.warnings = {"注意"};
  plan.status = PlanStatus::Planned;
  EXPECT_EQ(pretty_json(plan_preview(plan)), R"({
  "changes": [
    {
      "afterRevision": "2d5c74aaad755d600ac25b85a0c57ee262ee6d9e94c1dd97814c473bcced9f7b",
      "beforeRevision": "9dc0341cce7aebfcccb3945ee592e9d009ee52f6849c837b638520d7927d2bca",
      "path": "a.md",
      "preview": {
        "after": "# A\nnew\n",
        "before": "# A\nold\n",
        "truncated": false
      }
    },
    {
      "afterRevision": "796120837694d3f3f29259cfeb25091698c2a0aa87873658d840b4993ee889b3",
      "beforeRevision": null,
      "path": "assets/x.png",
      "preview": {
        "kind": "attachment_or_metadata"
      }
    },
    {
      "afterRevision": null,
      "beforeRevision": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      "path": "gone.md",
      "preview": {
        "after": "",
        "before": "",
        "truncated": false
      }
    }
  ],
  "directories": [
    "assets"
  ],
  "moves": {
    "old.md": "new.md"
  },
  "planId": "plan-1",
  "status": "planned",
  "warnings": [
    "注意"
  ]
})");
}

// A rename linked from 500 notes of Chinese text: at full length the excerpts alone
// would take 12 MB.
TEST(PlanPreview, ShortensEveryExcerptToFitTheAnswer) {
  // Each of the 500 notes repeats a seven-character phrase 3000 times, so both sides are about
  // 21000 characters, far over the 2000-character excerpt cap, and the answer must shorten
  // further.
  Plan plan;
  plan.id = "op-big";
  std::string body = repeat("中文笔记正文，", 3000);
  for (int i = 0; i < 500; ++i) {
    std::string path = "notes/n" + std::to_string(i) + ".md";
    plan.changes.push_back(make_change(path, "[[旧名]]" + body, "[[新名]]" + body));
  }
  Json preview = plan_preview(plan);
  EXPECT_LE(compact_json(preview).size(), kMaxPreviewBytes);
  // Landing between half the budget and the full budget shows the excerpts were cut to fit, not
  // emptied.
  EXPECT_GT(compact_json(preview).size(), kMaxPreviewBytes / 2) << "shortened no more than needed";
  ASSERT_EQ(preview["changes"].size(), 500u);
  for (const Json& change : preview["changes"]) {
    const Json& excerpt = change["preview"];
    EXPECT_EQ(excerpt["truncated"], true);
    // However far an excerpt is shortened, it still starts at the note's beginning, where the
    // changed link lies.
    EXPECT_TRUE(excerpt["before"].get<std::string>().starts_with("[[旧名]]中文"));
    EXPECT_TRUE(excerpt["after"].get<std::string>().starts_with("[[新名]]中文"));
  }
  // A small plan keeps its full excerpts.
  Plan small;
  small.id = "op-small";
  small.changes = {make_change("a.md", "[[旧名]]" + body, "[[新名]]" + body)};
  // plan_preview takes an excerpt length as a second argument; a plan that already fits must give
  // the same answer as with the full kMaxExcerptChars.
  EXPECT_EQ(plan_preview(small), plan_preview(small, kMaxExcerptChars));
}

// A created or modified file gets the note_revision of its written text under the canonical vault
// path, and a deleted one gets null.
TEST(CommitPaths, GiveTheNoteRevisionOfWhatWasWritten) {
  qvl::testing::TempDir dir;
  dir.write("a.md", "new");
  // Only a.md exists on disk.
  CanonicalVault vault = *canonical_vault(dir.path());
  std::vector<Change> changes = {make_change("a.md", "old", "new"), make_change("b/c.md", std::nullopt, ""),
                                 make_change("d.md", "x", std::nullopt)};
  EXPECT_EQ(commit_paths(vault.path(), changes),
            (Json::array({Json{{"path", "a.md"}, {"revision", note_revision(vault.path(), "a.md", "new")}},
                          Json{{"path", "b/c.md"}, {"revision", note_revision(vault.path(), "b/c.md", "")}},
                          Json{{"path", "d.md"}, {"revision", nullptr}}})));
}

}  // namespace
}  // namespace qvl::core
