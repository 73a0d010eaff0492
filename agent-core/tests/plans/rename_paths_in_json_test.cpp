#include "plans/rename_paths_in_json.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace qvl::core {
namespace {

std::string renamed(std::string_view text, const std::map<std::string, std::string>& moves) {
  Json value = read_json(text).value();
  rename_paths_in_json(value, moves);
  return compact_json(value);
}

TEST(RenamePathsInJson, RenamesExactMatchesOnly) {
  const std::map<std::string, std::string> moves{{"a.md", "b.md"}, {"dir/x.md", "dir/y.md"}};
  struct Case {
    std::string input;
    std::string output;
  };
  for (const auto& [input, output] : std::vector<Case>{
           {R"(["a.md", "c.md"])", R"(["b.md","c.md"])"},
           {R"("a.md")", R"("b.md")"},
           {R"(["a.md#h", "dir/a.md", "A.md", " a.md", "dir"])",
            R"(["a.md#h","dir/a.md","A.md"," a.md","dir"])"},
           {R"({"a.md": 1, "z": "a.md"})", R"({"b.md":1,"z":"b.md"})"},
           {R"({"dir": {"dir/x.md": ["a.md", {"k": "dir/x.md"}]}})",
            R"({"dir":{"dir/y.md":["b.md",{"k":"dir/y.md"}]}})"},
           {R"([1, 2.5, true, null, {}, []])", R"([1,2.5,true,null,{},[]])"},
       }) {
    EXPECT_EQ(renamed(input, moves), output) << input;
  }
}

// An entry that stays must describe the note that now lives at its name, not the one
// that was there before the move, whichever name sorts first.
TEST(RenamePathsInJson, TheRenamedMemberWinsACollisionEitherWay) {
  EXPECT_EQ(renamed(R"({"a.md": "moved", "b.md": "stale"})", {{"a.md", "b.md"}}),
            R"({"b.md":"moved"})");
  EXPECT_EQ(renamed(R"({"z.md": "moved", "b.md": "stale"})", {{"z.md", "b.md"}}),
            R"({"b.md":"moved"})");
  // Two notes swapped: both renamed, nothing lost.
  EXPECT_EQ(renamed(R"({"a.md": 1, "b.md": 2})", {{"a.md", "b.md"}, {"b.md", "a.md"}}),
            R"({"a.md":2,"b.md":1})");
  // Two renamed onto one name: the later name in byte order wins.
  EXPECT_EQ(renamed(R"({"a.md": 1, "c.md": 3, "b.md": 2})", {{"a.md", "b.md"}, {"c.md", "b.md"}}),
            R"({"b.md":3})");
}

}  // namespace
}  // namespace qvl::core
