/*
 * Tests wiki-link handling: wiki_link_targets on fixed cases and, match for match, against RE2 on
 * random text; resolve_link_target on two note indexes, one where two notes share a stem and one
 * where each stem is unique; and links_to_note, which needs a target to resolve to exactly the
 * given path.
 */
#include "markdown/wiki_links.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "base/unicode_text.h"

namespace qvl::core {
namespace {

using Targets = std::vector<std::string>;

TEST(WikiLinkTargets, CutsLabelsAndHeadingsAndDropsEmptyTargets) {
  struct Case {
    std::string text;
    Targets want;
  };
  // "[[a]b]]" yields nothing because the inner text may not hold "]", "[[[a]]" yields "[a" because
  // "[" is allowed, and code spans are not excluded.
  for (const Case& c : std::vector<Case>{
           {"[[Plan|the plan]] [[Plan#Goals]] ![[Plan]]", {"Plan", "Plan", "Plan"}},
           {"[[#Goals]] [[   |label]] [[ \xE3\x80\x80 ]]", {}},
           {"[[broken\nlink]]", {}},
           {"[[ 计划 ]] and [[a/b|x#y]]", {"计划", "a/b"}},
           {"`[[in code]]`", {"in code"}},
           {"[[[a]]", {"[a"}},
           {"[[a]b]] [[c]]", {"c"}},
           {"[[]] [[x]]]", {"x"}},
           {"[[a]][[b]]", {"a", "b"}},
           {"[[unclosed", {}},
           {"[[one]] [[one]]", {"one", "one"}},
       }) {
    EXPECT_EQ(wiki_link_targets(c.text), c.want) << c.text;
  }
}

// The scanner is the regular expression of the link rule written out by hand; it must
// find what RE2 finds, match for match.
TEST(WikiLinkTargets, FindsWhatTheRegularExpressionFinds) {
  // The link rule: "[[", one or more characters that are neither "]" nor a newline, then "]]"; the
  // target is the text before the first "|" or "#", trimmed of Unicode white space, and dropped if
  // empty.
  const RE2 link(R"(\[\[([^\]\n]+)\]\])");
  const std::vector<std::string> alphabet = {"[", "]", "[[", "]]", "\n", "|", "#", " ", "a", "笔", "\xE3\x80\x80"};
  // A fixed seed makes every round reproducible; each text has 0 to 29 tokens from an alphabet of
  // brackets, separators, ASCII, a CJK character and the ideographic space.
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 30);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    Targets want;
    re2::StringPiece input(text);
    re2::StringPiece inner;
    // FindAndConsume moves the input past each match, so matches never overlap, which the scanner
    // must reproduce.
    while (RE2::FindAndConsume(&input, link, &inner)) {
      std::string_view target(inner.data(), inner.size());
      target = trim_unicode_whitespace(target.substr(0, target.find_first_of("|#")));
      if (!target.empty()) want.emplace_back(target);
    }
    ASSERT_EQ(wiki_link_targets(text), want) << text;
  }
}

TEST(ResolveLinkTarget, ByPathFromTheNoteOrByUniqueStem) {
  NoteIndex two_plans({"a/Plan.md", "a/sub/x.md", "b/Plan.md", "top.md"});
  NoteIndex one_plan({"a/Plan.md", "a/sub/x.md", "c.MD", "top.md", "x.tar.md"});
  struct Case {
    const NoteIndex* notes;
    std::string from, target;
    std::optional<std::string> want;
  };
  // A bare name resolves only when exactly one note has that stem; one final ".md" may be written,
  // but ".MD" may not; the stem of "c.MD" is "c"; names are case-sensitive; and a climb above the
  // vault or a drive-letter path resolves to nothing.
  for (const Case& c : std::vector<Case>{
           {&two_plans, "top.md", "Plan", std::nullopt},  // two notes share the stem
           {&one_plan, "top.md", "Plan", "a/Plan.md"},
           {&one_plan, "a/sub/x.md", "Plan", "a/Plan.md"},
           {&two_plans, "top.md", "a/Plan", "a/Plan.md"},
           {&two_plans, "b/Plan.md", "a/Plan", "a/Plan.md"},
           {&two_plans, "a/sub/x.md", "../Plan", "a/Plan.md"},
           {&two_plans, "top.md", "a\\Plan", "a/Plan.md"},
           {&two_plans, "a/sub/x.md", "a\\Plan", std::nullopt},
           {&two_plans, "top.md", "../Plan", std::nullopt},  // above the vault
           {&one_plan, "top.md", "Plan.md", "a/Plan.md"},
           {&one_plan, "top.md", "Plan.md.md", "a/Plan.md"},
           {&one_plan, "top.md", "Plan.MD", std::nullopt},
           {&one_plan, "top.md", "c", "c.MD"},  // the stem drops any extension
           {&one_plan, "top.md", "x.tar", "x.tar.md"},
           {&one_plan, "top.md", "plan", std::nullopt},  // case-sensitive
           {&one_plan, "top.md", "C:/Plan", std::nullopt},
       }) {
    EXPECT_EQ(resolve_link_target(*c.notes, c.from, c.target), c.want) << c.from << " -> " << c.target;
  }
}

TEST(LinksToNote, TrueWhenATargetResolvesToExactlyThatPath) {
  NoteIndex notes({"a/Plan.md", "b/Other.md", "a\\odd.md"});
  EXPECT_TRUE(links_to_note(notes, "b/Other.md", Targets{"x", "Plan"}, "a/Plan.md"));
  EXPECT_TRUE(links_to_note(notes, "b/Other.md", Targets{"../a/Plan"}, "a/Plan.md"));
  EXPECT_TRUE(links_to_note(notes, "a/Plan.md", Targets{"Plan"}, "a/Plan.md"));  // itself
  // The expected path is compared exactly, without normalising, so "a//Plan.md" is not the note
  // that "Plan" resolves to.
  EXPECT_FALSE(links_to_note(notes, "b/Other.md", Targets{"Plan"}, "a//Plan.md"));
  EXPECT_FALSE(links_to_note(notes, "b/Other.md", Targets{}, "a/Plan.md"));
  // A list holding a name with a backslash is still compared exactly.
  EXPECT_TRUE(links_to_note(notes, "top.md", Targets{"a\\odd"}, "a\\odd.md"));
}

}  // namespace
}  // namespace qvl::core
