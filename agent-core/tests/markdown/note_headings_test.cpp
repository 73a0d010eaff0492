#include "markdown/note_headings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

struct HeadingCase {
  std::string text;
  std::vector<NoteHeading> want;
};

NoteHeading h(std::size_t offset, int level, std::string title) {
  return NoteHeading{"h-" + std::to_string(offset), std::move(title), level, offset};
}

TEST(NoteHeadings, LineRules) {
  std::vector<HeadingCase> cases = {
      {"# Title\nbody", {h(0, 1, "Title")}},
      // The identifier is the byte offset of the line: one-character lines before it.
      {"a\nb\n## Third", {h(4, 2, "Third")}},
      {"a\r\nb\r\n## Third\r\n", {h(6, 2, "Third")}},
      // Leading white space, Unicode included, does not stop a heading.
      {"   ### Indented", {h(0, 3, "Indented")}},
      {"\xE3\x80\x80# Ideographic space", {h(0, 1, "Ideographic space")}},
      {"####### seven", {}},
      {"#letter", {}},
      {"#\tTab", {}},
      {"#", {}},
      {"#\n", {}},
      {"# ", {h(0, 1, "")}},
      {"# \n", {h(0, 1, "")}},
      {"## Closing ##", {h(0, 2, "Closing ##")}},
      {"###### Six  \t", {h(0, 6, "Six")}},
      {"# 标题 ", {h(0, 1, "标题")}},
      // Offsets count bytes, not characters.
      {"笔记\n# B", {h(7, 1, "B")}},
      // Fences: either marker closes either kind, and the marker lines are no headings.
      {"```cpp\n# hidden\n~~~\n# shown", {h(20, 1, "shown")}},
      {"~~~~\n# hidden\n```` trailing text\n# shown", {h(33, 1, "shown")}},
      {"  ```\n# hidden", {}},
      {"```\n# a\n```\n```\n# b", {}},
      {"# before\n```\n# never closed\n# still inside", {h(0, 1, "before")}},
      // Blank lines and white-space-only lines are skipped, never headings or fences.
      {"\n\n \t\n# after blanks", {h(5, 1, "after blanks")}},
  };
  for (const HeadingCase& c : cases) {
    EXPECT_EQ(note_headings(c.text), c.want) << c.text;
  }
}

TEST(NoteHeadings, JsonShape) {
  auto headings = note_headings("x\n## Goals\n");
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_EQ(heading_to_json(headings[0]).dump(), R"({"id":"h-2","level":2,"offset":2,"title":"Goals"})");
}

}  // namespace
}  // namespace qvl::core
