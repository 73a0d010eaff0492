#include "markdown/insert_at_heading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qvl::core {
namespace {

// Offsets: "# T" 0, "## A" 10, "### A1" 18, "## B" 32, "## C" 39 (the last section).
const std::string kNote = "# T\nintro\n## A\na\n\n### A1\ndeep\n\n\n## B\nb\n## C\nc\n";

TEST(InsertAtHeading, PlacesTheTextAtTheEndOfTheNoteOrSection) {
  struct Case {
    std::string text;
    std::string insertion;
    std::optional<std::string> heading;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{
           {"abc\n\n", "x", std::nullopt, "abc\n\nx\n\n"},
           {"", "x", std::nullopt, "\n\nx\n\n"},
           {"abc", " \n\t x y\u3000\n", std::nullopt, "abc\n\nx y\n\n"},
           // After the deeper section, before the next one of the same rank.
           {kNote, "new", "h-10", "# T\nintro\n## A\na\n\n### A1\ndeep\n\nnew\n\n## B\nb\n## C\nc\n"},
           {kNote, "new", "h-18", "# T\nintro\n## A\na\n\n### A1\ndeep\n\nnew\n\n## B\nb\n## C\nc\n"},
           // The top heading's section, and the last one, run to the end of the note.
           {kNote, "new", "h-0", kNote.substr(0, kNote.size() - 1) + "\n\nnew\n\n"},
           {kNote, "new", "h-39", kNote.substr(0, kNote.size() - 1) + "\n\nnew\n\n"},
           // A "#" line inside fenced code is no heading and ends no section.
           {"## A\n```\n## not\n```\n## B\n", "x", "h-0", "## A\n```\n## not\n```\n\nx\n\n## B\n"},
       }) {
    auto result = insert_at_heading(c.text, c.insertion, c.heading);
    ASSERT_TRUE(result) << c.text;
    EXPECT_EQ(*result, c.expected) << c.text;
  }
  EXPECT_EQ(*insert_at_heading(kNote, "new", "h-39"), *insert_at_heading(kNote, "new", std::nullopt));
}

TEST(InsertAtHeading, RefusesAnIdentifierOfNoHeading) {
  for (const auto& [text, id] : std::vector<std::pair<std::string, std::string>>{
           {kNote, ""}, {kNote, "h-11"}, {kNote, "h-010"}, {"no headings\n", "h-0"}, {"```\n# x\n```\n", "h-4"}}) {
    auto result = insert_at_heading(text, "x", id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), new_fault("AMBIGUOUS_TARGET", "章节标识无效，请重新读取笔记")) << id;
  }
}

}  // namespace
}  // namespace qvl::core
