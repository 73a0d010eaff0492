/*
 * Checks the wiki-link parser on every link form and on unclosed or nested openings. It also
 * checks the JSON of a parsed link and three path helpers: normalize_link_key, link_note_title and
 * slash_relative.
 */
#include "links/wiki_link_syntax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qvl::app {
namespace {

// Builds an expected link; a plain non-embed link with no label or heading needs only raw and
// target.
ParsedWikiLink link(std::string raw, std::string target, std::optional<std::string> label = std::nullopt,
                    bool embed = false, std::optional<std::string> heading = std::nullopt) {
  return ParsedWikiLink{std::move(raw), std::move(target), std::move(label), embed, std::move(heading)};
}

TEST(ParseWikiLinks, ReadsEveryFormAsWritten) {
  struct Case {
    std::string text;
    std::vector<ParsedWikiLink> links;
  };
  // A backslash before '!' cancels the embed and leaves it out of raw. When the part after '|'
  // ends in a lowercase ".md" or holds a '/', it is taken as the target and the first part as the
  // label. '#' is split off first, so "[[a|b#c]]" keeps "a|b" as the target. Labels that are empty
  // or blank after trimming become null, links with an empty target are dropped, and a link runs
  // from its earliest open "[[" to the first "]]", across nested openings and newlines.
  const std::vector<Case> cases = {
      {"[[Note]]", {link("[[Note]]", "Note")}},
      {"![[Note#Part|Shown]]", {link("![[Note#Part|Shown]]", "Note", "Shown", true, "Part")}},
      {"\\![[Note]]", {link("[[Note]]", "Note")}},
      {"!![[x]]", {link("![[x]]", "x", std::nullopt, true)}},
      {"![[x]] at the start", {link("![[x]]", "x", std::nullopt, true)}},
      {"[[Shown|Note.md]]", {link("[[Shown|Note.md]]", "Note.md", "Shown")}},
      {"[[Shown|Note.MD]]", {link("[[Shown|Note.MD]]", "Shown", "Note.MD")}},
      {"[[Shown|folder/Note]]", {link("[[Shown|folder/Note]]", "folder/Note", "Shown")}},
      {"[[A|B]]", {link("[[A|B]]", "A", "B")}},
      {"[[a#b|]]", {link("[[a#b|]]", "a", std::nullopt, false, "b")}},
      {"[[a|b#c]]", {link("[[a|b#c]]", "a|b", std::nullopt, false, "c")}},
      {"[[ x | \u3000 ]]", {link("[[ x | \u3000 ]]", "x")}},
      {"[[#Only heading]] [[   ]] [[]]", {}},
      {"[[a [[b]]", {link("[[a [[b]]", "a [[b")}},
      {"[[[b]]", {link("[[[b]]", "[b")}},
      {"[[a]]]", {link("[[a]]", "a")}},
      {"[[a then [[b]]", {link("[[a then [[b]]", "a then [[b")}},
      {"[[a\nb]]", {link("[[a\nb]]", "a\nb")}},
      {"[[a]][[b]]", {link("[[a]]", "a"), link("[[b]]", "b")}},
      {"[[", {}},
      {"[[x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_wiki_links(c.text), c.links) << c.text;
}

TEST(ParseWikiLinks, AnUnclosedOpeningStillLetsALaterLinkBeFound) {
  // "[[a" only closes at the later pair, so the later link is inside it; once a line
  // holds no closing pair at all, nothing after the opening is a link.
  EXPECT_EQ(parse_wiki_links("[[a\n\n[[b]]"), std::vector{link("[[a\n\n[[b]]", "a\n\n[[b")});
  // A closing pair before the opening does not close it.
  EXPECT_EQ(parse_wiki_links("x]] [[a"), std::vector<ParsedWikiLink>{});
  // The empty link is dropped and scanning goes on past it.
  EXPECT_EQ(parse_wiki_links("[[]] [[b]]"), std::vector{link("[[b]]", "b")});
}

TEST(ParseWikiLinks, OneMegabyteOfOpeningsIsOneScan) {
  std::string text;
  // 1 MiB of openings with no closing pair gives no links; one trailing "]]" then closes the very
  // first opening, so a single link covers the whole text.
  for (int i = 0; i < 256 * 1024; ++i) text += "[[[[";
  EXPECT_TRUE(parse_wiki_links(text).empty());
  text += "]]";
  auto links = parse_wiki_links(text);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].raw.size(), text.size());
}

TEST(ParsedWikiLinkJson, WritesNullsInMemberOrder) {
  EXPECT_EQ(parsed_wiki_link_to_json(link("[[a]]", "a")).dump(),
            R"({"raw":"[[a]]","target":"a","label":null,"embed":false,"heading":null})");
}

TEST(NormalizeLinkKey, TrimsSlashesStripsOneExtensionThenLowers) {
  // Trims whitespace, including U+3000 and U+00A0, and turns backslashes into slashes. Only one
  // lowercase ".md" is stripped, and the rest is lowered with full Unicode rules: a final capital
  // sigma becomes ς and İ becomes i plus a combining dot.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" Folder\\Sub\\Note.md ", "folder/sub/note"},
      {"ÄBC", "äbc"},
      {"x.md.md", "x.md"},
      {"Note.MD", "note.md"},
      {"Note.md", "note"},
      {".md", ""},
      {"md", "md"},
      {"ΟΔΟΣ", "οδο\u03c2"},     // a final capital sigma lowers to the final form
      {"ΟΔΟΣ x", "οδο\u03c2 x"},
      {"ΣΑ", "\u03c3α"},
      {"\u0130stanbul", "i\u0307stanbul"},
      {"\u3000Note\u00a0", "note"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(normalize_link_key(text), key) << text;
}

TEST(NoteTitle, IsTheLastNameWithoutItsExtension) {
  // Only a trailing lowercase ".md" after some name is dropped: ".md" alone stays, and a path
  // ending in '/' comes back whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"folder/Note.md", "Note"}, {"a.b.md", "a.b"}, {".md", ".md"}, {"x/.md", ".md"},
      {"Plain", "Plain"},         {"a/", "a/"},      {"", ""},
  };
  for (const auto& [relative, title] : cases) EXPECT_EQ(link_note_title(relative), title) << relative;
}

TEST(SlashRelative, ReadsBackslashesAndDropsLeadingDotSlashes) {
  // Only leading "./" or ".\\" pieces are dropped, repeatedly; a "./" inside the path is kept.
  EXPECT_EQ(slash_relative(".\\Folder\\Note.md"), "Folder/Note.md");
  EXPECT_EQ(slash_relative("././a.md"), "a.md");
  EXPECT_EQ(slash_relative("a/./b.md"), "a/./b.md");
}

}  // namespace
}  // namespace qvl::app
