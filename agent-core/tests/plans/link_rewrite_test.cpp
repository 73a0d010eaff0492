/*
 * Checks how rewrite_links updates the wiki links and Markdown links in one note's text when a
 * plan moves notes. It also checks how in_code_span decides whether a byte of a line lies inside
 * inline code. The rewrite helper wraps the note list and move map in a PlanNotes, passes the
 * note's old and new path, and returns the new text with any warnings. Each table row pins one
 * input against its exact output.
 */
#include "plans/link_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

using Strings = std::vector<std::string>;

// Holds both outputs of one call, so text and warnings are checked separately.
struct Rewritten {
  std::string text;
  Strings warnings;
};

// The warnings vector starts empty on each call, so a test sees only this call's warnings.
Rewritten rewrite(std::string_view text, std::string_view old_path, std::string_view new_path,
                  Strings notes, PathMap moves) {
  PlanNotes plan(std::move(notes), std::move(moves));
  Rewritten out;
  out.text = rewrite_links(text, old_path, new_path, plan, out.warnings);
  return out;
}

// The note stays at daily/x.md while intro.md moves to arch/intro.md. [[intro#Goals|see]] keeps
// its heading and alias, and only the target becomes arch/intro. In the second row the padding and
// the .md suffix go, and ../intro resolves from daily/ to the same note.
TEST(RewriteLinks, WikiLinksFollowMovedNotes) {
  const Strings notes = {"arch/other.md", "daily/x.md", "intro.md", "sub/Plan.md"};
  const PathMap moves = {{"intro.md", "arch/intro.md"}};
  struct Case {
    std::string text, want;
  };
  for (const Case& c : std::vector<Case>{
           {"see [[intro#Goals|see]] and ![[intro]]\n", "see [[arch/intro#Goals|see]] and ![[arch/intro]]\n"},
           {"[[ intro.md |x]] [[../intro]]", "[[arch/intro|x]] [[arch/intro]]"},
           // Not moved, or not resolvable: as written.
           {"[[Plan]] [[sub/Plan]] [[missing]] [[intro.MD]]", "[[Plan]] [[sub/Plan]] [[missing]] [[intro.MD]]"},
           // Code, fences (either kind, any indentation) and broken links are not touched.
           {"`[[intro]]` ``x [[intro]]`` [[intro]]", "`[[intro]]` ``x [[intro]]`` [[arch/intro]]"},
           {"```\n[[intro]]\n```\n[[intro]]\n", "```\n[[intro]]\n```\n[[arch/intro]]\n"},
           {"  ~~~md\n[[intro]]\n\t```\n[[intro]]", "  ~~~md\n[[intro]]\n\t```\n[[arch/intro]]"},
           // A fence behind an ideographic space is still one; a fence mark behind text is not.
           {"\u3000```\n[[intro]]\n```\n[[intro]]", "\u3000```\n[[intro]]\n```\n[[arch/intro]]"},
           {"x```\n[[intro]]\n", "x```\n[[arch/intro]]\n"},
           {"[[intro\n]] [[intro]]", "[[intro\n]] [[arch/intro]]"},
       }) {
    auto got = rewrite(c.text, "daily/x.md", "daily/x.md", notes, moves);
    EXPECT_EQ(got.text, c.want) << c.text;
    EXPECT_EQ(got.warnings, Strings{}) << c.text;
  }
}

// Here the note itself moves. [[Plan]] resolves to sub/Plan.md and is written as sub/Plan with its
// alias kept, while [[intro]] already names intro.md by its full path and stays.
TEST(RewriteLinks, LinksOfAMovedNoteNameTheirNotesByFullPath) {
  auto got = rewrite("[[Plan|p]] [[intro]]\n", "daily/x.md", "archive/x.md",
                     {"daily/x.md", "intro.md", "sub/Plan.md"}, {{"daily/x.md", "archive/x.md"}});
  EXPECT_EQ(got.text, "[[sub/Plan|p]] [[intro]]\n");
  EXPECT_EQ(got.warnings, Strings{});
}

TEST(RewriteLinks, WarnsAboutLinksThatAMoveMakesAmbiguous) {
  // Two notes share the stem and one moves: the link means nothing and stays.
  auto shared = rewrite("[[Plan#h]] [[Plan.md]]\n", "x.md", "x.md", {"a/Plan.md", "b/Plan.md", "x.md"},
                        {{"a/Plan.md", "c/Plan.md"}});
  EXPECT_EQ(shared.text, "[[Plan#h]] [[Plan.md]]\n");
  // Only [[Plan#h]] is warned about, although [[Plan.md]] is also left as written; the warning
  // begins with the note's path.
  EXPECT_EQ(shared.warnings, Strings{"x.md: [[Plan#h]] 有歧义，未改写"});

  // A rename gives a second note the stem a link relies on.
  auto renamed = rewrite("[[Plan]] [[a/Plan]]\n", "x.md", "x.md", {"a/Plan.md", "b/Other.md", "x.md"},
                         {{"b/Other.md", "b/Plan.md"}});
  // [[a/Plan]] names its folder, so the new b/Plan.md leaves it unambiguous and it draws no
  // warning.
  EXPECT_EQ(renamed.text, "[[Plan]] [[a/Plan]]\n");
  EXPECT_EQ(renamed.warnings, Strings{"x.md: [[Plan]] 有歧义，未改写"});
}

TEST(RewriteLinks, MarkdownLinksAreNormalisedAndRedirected) {
  const Strings notes = {"a/n.md", "intro.md", "notes/x.md"};
  struct Case {
    std::string old_path, new_path, text, want;
  };
  const std::string stays = "notes/x.md";
  for (const Case& c : std::vector<Case>{
           {stays, stays, "[a](./a.md) [b](../intro.md)", "[a](a.md) [b](../arch/intro.md)"},
           {stays, stays, "[b](<../intro.md> \"Intro\") [c]( ../notes/y.md )",
            "[b](<../arch/intro.md> \"Intro\") [c](y.md)"},
           {stays, stays, "[here](./) [same](../notes) [top](..)", "[here](.) [same](.) [top](..)"},
           // Left as written: URLs, anchors, mail, absolute, outside the vault, empty, code.
           {stays, stays,
            "[u](https://x.org/a.md) [h](#top) [m](mailto:a@b.c) [abs](/etc/a.md) [out](../../a.md) "
            "[e]( ) `[c](./c.md)`",
            "[u](https://x.org/a.md) [h](#top) [m](mailto:a@b.c) [abs](/etc/a.md) [out](../../a.md) "
            "[e]( ) `[c](./c.md)`"},
           {"a/n.md", "b/n.md", "[l](img.png) [self](../b) ![x](<../b/p.png>)",
            "[l](../a/img.png) [self](.) ![x](p.png)"},
           {"a/n.md", "b/n.md", "```\n[l](img.png)\n```\n", "```\n[l](img.png)\n```\n"},
           // A linked image's destination is rebased once, by the image pass.
           {"a/x/n.md", "b/n.md", "[![i](p.png)](page.md)", "[![i](../a/x/p.png)](page.md)"},
       }) {
    auto got = rewrite(c.text, c.old_path, c.new_path, notes, {{"intro.md", "arch/intro.md"}, {"a/n.md", "b/n.md"}});
    EXPECT_EQ(got.text, c.want) << c.text;
  }
}

// A target inside the folder "my #1" gets %20 for the space and %23 for the hash, in both plain
// and angle-bracket destinations.
TEST(RewriteLinks, RedirectedLinksAreEncoded) {
  auto got = rewrite("[l](intro.md) [m](<intro.md>)", "x.md", "x.md", {"intro.md", "x.md"},
                     {{"intro.md", "my #1/intro.md"}});
  EXPECT_EQ(got.text, "[l](my%20%231/intro.md) [m](<my%20%231/intro.md>)");
}

// Positions are byte indexes. In "a `b` c", index 3 is b and index 4 is the closing backtick, and
// both count as inside. Index 5 is the space after the span, so it is outside.
TEST(InCodeSpan, MatchesSuccessiveBacktickRuns) {
  struct Case {
    std::string line;
    std::size_t position;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"a `b` c", 3, true},
           {"a `b` c", 4, true},
           {"a `b` c", 5, false},
           {"a `b` c", 0, false},
           {"``x`` y", 6, false},
           {"` a ` b ` c", 8, false},  // the third backtick opens nothing
           {"```", 1, true},
           {"`x", 1, false},
       }) {
    EXPECT_EQ(in_code_span(c.line, c.position), c.want) << c.line << " @" << c.position;
  }
}

}  // namespace
}  // namespace qvl::core
