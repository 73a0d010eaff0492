/*
 * Checks the note outline helpers: heading and list-item line parsing, outline depths with fenced
 * code, line splitting, the outline and headings commands' JSON and error texts, and finding the
 * section an embed path names. Lines come from note_lines and feed build_outline; embed_section
 * and read_wiki_embed cut text out of a note by a '/'-separated path.
 */
#include "links/note_outline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"
#include "links/wiki_embed.h"

namespace qvl::app {
namespace {

using qvl::testing::TempDir;

// One to six '#' at the start after leading whitespace (the ideographic space U+3000 counts), no
// space needed after them, and the trimmed text must not be empty; seven hashes or text before the
// '#' gives no heading.
TEST(ParseHeadingLine, WantsOneToSixHashesAndAText) {
  const std::vector<std::pair<std::string, std::optional<std::pair<int, std::string>>>> cases = {
      {"# A", std::pair(1, std::string("A"))},    {"#Title", std::pair(1, std::string("Title"))},
      {"  ###### six ", std::pair(6, std::string("six"))}, {"####### seven", std::nullopt},
      {"#   ", std::nullopt},                      {"\u3000## 标题", std::pair(2, std::string("标题"))},
      {"text # no", std::nullopt},
  };
  for (const auto& [line, heading] : cases) EXPECT_EQ(parse_heading_line(line), heading) << line;
}

// "-", "*", "+" or a number with '.' must be followed by a space. A task box "[x]" or "[ ]" is
// dropped, the text is trimmed, and "- " alone gives an empty text.
TEST(ParseListItem, KnowsTheMarkers) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"- [x] done", "done"}, {"- [ ] open", "open"}, {"  * star", "star"}, {"+ plus ", "plus"},
      {"3. third", "third"},  {"- ", ""},             {"3.third", std::nullopt}, {"-item", std::nullopt},
      {"12. ", ""},           {". x", std::nullopt},
  };
  for (const auto& [line, text] : cases) EXPECT_EQ(parse_list_item(line), text) << line;
}

TEST(BuildOutline, DepthsAndFences) {
  std::string spaces504(504, ' '), spaces600(600, ' ');
  // Headings take depth level minus one (# gives 0, ## gives 1). Lists take depth 4 plus indent:
  // "- item" is 4, "  - child" 5, and "\t- tab" 4. The empty item "- " is left out, "# hidden"
  // inside the fence is skipped, and 504 or 600 leading spaces both give 8. The line numbers count
  // from 0 and the "\r\n" does not shift them.
  auto outline = build_outline("# A\r\n- item\n  - child\n\t- tab\n- \n```\n# hidden\n```\n## B\n" + spaces504 + "- deep\n" +
                               spaces600 + "- deeper\n");
  std::vector<std::tuple<OutlineItem::Kind, std::size_t, std::string, std::size_t>> got;
  for (const OutlineItem& item : outline) got.emplace_back(item.kind, item.depth, item.text, item.line);
  using K = OutlineItem::Kind;
  EXPECT_EQ(got, (std::vector<std::tuple<K, std::size_t, std::string, std::size_t>>{
                     {K::kHeading, 0, "A", 0},
                     {K::kList, 4, "item", 1},
                     {K::kList, 5, "child", 2},
                     {K::kList, 4, "tab", 3},
                     {K::kHeading, 1, "B", 8},
                     {K::kList, 8, "deep", 9},
                     {K::kList, 8, "deeper", 10}}));
}

TEST(NoteLines, SplitLikeTheEditorShowsThem) {
  // A trailing newline adds no empty last line, a "\r" before the newline is dropped, and empty
  // text has no lines.
  EXPECT_EQ(note_lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(note_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(note_lines(""), std::vector<std::string_view>{});
}

TEST(NoteOutlineCommands, AnswerExactJson) {
  TempDir vault;
  vault.write("Doc.md", "# A\ntext\n## B\nb text\n- item\n# C\n");
  // "doc" finds Doc.md regardless of case. The outline JSON leaves out the line number, and the
  // headings command reports level 1 to 6 instead of depth.
  auto outline = list_note_outline(vault.path().string(), "doc");
  ASSERT_TRUE(outline) << core::fault_to_string(outline.error());
  EXPECT_EQ(outline->dump(), R"([{"kind":"heading","depth":0,"text":"A"},{"kind":"heading","depth":1,"text":"B"},)"
                             R"({"kind":"list","depth":4,"text":"item"},{"kind":"heading","depth":0,"text":"C"}])");
  auto headings = list_note_headings(vault.path().string(), "Doc.md");
  ASSERT_TRUE(headings);
  EXPECT_EQ(headings->dump(), R"([{"level":1,"text":"A"},{"level":2,"text":"B"},{"level":1,"text":"C"}])");

  // The missing-note error repeats the query as given, spaces included.
  auto missing = list_note_headings(vault.path().string(), " Nope ");
  ASSERT_FALSE(missing);
  EXPECT_EQ(core::fault_to_string(missing.error()), "未找到笔记： Nope ");
  // A lone 0xFF byte is not valid UTF-8, so reading the note fails with the UTF-8 error instead of
  // yielding an outline.
  vault.write("Bad.md", "\xff");
  auto bad = list_note_outline(vault.path().string(), "Bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(core::fault_to_string(bad.error()), "读取笔记失败: 内容不是有效的 UTF-8 文本");
}

TEST(EmbedSection, FindsByChainTitleThenHeadingSequence) {
  const std::string doc = "# A\ntext\n## B\nb text\n# C\nc text";
  const std::string list = "- item\n\n  - child\n    more\n- next\n# End";
  const std::string nested = "# A\n## B\n### C\nc body\n# Z";
  const std::string fenced = "```\n# X\n## Y\ny body\n```\n# Tail";
  const std::string accents = "# ÉTÉ\nsummer\n# Intro\nhello";
  struct Case {
    const std::string* text;
    std::string path;
    std::string answer;
  };
  // Segments are trimmed and may keep their leading '#'. They match case-insensitively for ASCII
  // only ("c" finds "# C", "été" misses "# ÉTÉ") and need not be direct children ("A/C" skips B).
  // A heading's section runs to the next heading of the same or a higher level, and a list item's
  // section takes its more-indented lines and any blank lines between them. In the fenced text,
  // headings inside the fence are still found. An unknown path answers a quote line with the path
  // as given, and a path of only empty segments answers the whole text.
  const std::vector<Case> cases = {
      {&doc, "A/B", "## B\nb text"},
      {&doc, "A", "# A\ntext\n## B\nb text"},
      {&doc, " # A / ## B ", "## B\nb text"},
      {&doc, "c", "# C\nc text"},
      {&list, "item", "- item\n\n  - child\n    more"},
      {&list, "child", "- child\n    more"},
      {&nested, "A/C", "### C\nc body"},
      {&fenced, "X/Y", "## Y\ny body\n```"},
      {&accents, "intro", "# Intro\nhello"},
      {&accents, "été", "> 未找到内容路径：été"},
      {&doc, " nowhere ", "> 未找到内容路径： nowhere "},
      {&doc, "/ # /", doc},
  };
  for (const Case& c : cases) EXPECT_EQ(embed_section(*c.text, c.path), c.answer) << c.path;
}

TEST(ExtractSection, AFencedHeadingStillEndsASection) {
  auto lines = note_lines("## S\nbody\n```\n# x\n```\nafter");
  EXPECT_EQ(extract_section(lines, 0, 2), "## S\nbody\n```");
  // A list item's depth within the outline says nothing of which heading it follows.
  auto outline = build_outline("###### deep\n- item");
  ASSERT_EQ(outline.size(), 2u);
  // The list item gets depth 4 under a level-six heading, the same as with no heading above it.
  EXPECT_EQ(outline[1].depth, 4u);
}

TEST(ReadWikiEmbed, AnswersTheWholeNoteWithoutAPath) {
  TempDir vault;
  // The note starts with a UTF-8 byte order mark, which the answer must not contain.
  vault.write("n.md", "\xEF\xBB\xBF# A\n\nbody\n");
  // Both an absent path and a blank one give the whole note with its final newline, while a
  // section drops that newline.
  for (std::optional<std::string> path : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    auto text = read_wiki_embed(vault.path().string(), "n", path);
    ASSERT_TRUE(text) << core::fault_to_string(text.error());
    EXPECT_EQ(*text, "# A\n\nbody\n");
  }
  auto section = read_wiki_embed(vault.path().string(), "n", "A");
  ASSERT_TRUE(section);
  EXPECT_EQ(*section, "# A\n\nbody");
}

}  // namespace
}  // namespace qvl::app
