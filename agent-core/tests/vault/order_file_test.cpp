#include "vault/order_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace qvl::core {
namespace {

TEST(VaultOrderFile, ReadsTheOrderAndNothingElse) {
  const std::pair<std::string, VaultOrder> read[] = {
      {R"({"order":{"":["b.md","a"],"a":[]},"other":{"x":1}} )" "\r\n\t", {{"", {"b.md", "a"}}, {"a", {}}}},
      {R"([{"order":{"笔记":["甲.md"]}}])", {{"笔记", {"甲.md"}}}},
      // A category given twice keeps its later list, and the other categories stay.
      {R"({"order":{"":["a.md"],"x":["y.md"],"":["b.md","a.md"]}})", {{"", {"b.md", "a.md"}}, {"x", {"y.md"}}}},
      {R"([{"order":{"x":[],"x":["z.md"]}}])", {{"x", {"z.md"}}}},
  };
  for (const auto& [text, order] : read) {
    auto parsed = parse_vault_order_file(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, order);
  }
  for (std::string bad : {R"({})", R"({"order":5})", R"({"order":{"":"a"}})", R"({"order":{"":[1]}})",
                          R"({"order":{},"order":{}})", R"({"order":{}} x)", R"([{"order":{}},{}])", R"([5])",
                          "null", ""}) {
    EXPECT_FALSE(parse_vault_order_file(bad)) << bad;
  }
}

TEST(UpdateOrderFile, MovedNotesFollowIntoTheirNewCategories) {
  struct Case {
    std::string before;
    PathMap moves;
    std::string after;
  };
  for (const auto& c : std::vector<Case>{
           // A rename goes to the end of its category.
           {R"({"order":{"":["a.md","c.md"]}})", {{"a.md", "b.md"}}, R"({"order":{"":["c.md","b.md"]}})"},
           {R"({"order":{"x":["a.md"]}})", {{"x/a.md", "y/a.md"}}, R"({"order":{"x":[],"y":["a.md"]}})"},
           // Both copies of the old name go; the new name is not added twice.
           {R"({"order":{"":["a.md",1,"a.md"],"n":["b.md"]}})", {{"a.md", "n/b.md"}},
            R"({"order":{"":[1],"n":["b.md"]}})"},
           // Moves in key order, deep categories split at the last "/".
           {R"({"order":{"p/q":["z.md"]},"other":true})", {{"p/q/z.md", "r.md"}, {"b.md", "p/q/b.md"}},
            R"({"order":{"":["r.md"],"p/q":["b.md"]},"other":true})"},
           // Values that are no lists stay as they are.
           {R"({"order":{"":"odd","y":null}})", {{"a.md", "y/a.md"}}, R"({"order":{"":"odd","y":null}})"},
           {R"({"order":[1]})", {{"a.md", "b.md"}}, R"({"order":[1]})"},
           {R"({"x":1})", {{"a.md", "b.md"}}, R"({"order":null,"x":1})"},
           {"null", {{"a.md", "b.md"}}, R"({"order":null})"},
           {"[1,2]", {{"a.md", "b.md"}}, "[1,2]"},
           {"\"text\"", {{"a.md", "b.md"}}, "\"text\""},
       }) {
    auto value = read_json(c.before);
    ASSERT_TRUE(value) << c.before;
    update_order_file(*value, c.moves);
    EXPECT_EQ(compact_json(*value), c.after) << c.before;
  }
}

}  // namespace
}  // namespace qvl::core
