/*
 * Tests json_src_strings, which gathers every string held under a key spelled exactly "src", and
 * replace_json_src_strings, which rewrites those strings in place. The 100000-level nesting shows
 * that both walk deep values without recursion.
 */
#include "base/json_src_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

using Strings = std::vector<std::string>;

TEST(JsonSrcStrings, TakesStringsUnderSrcInWalkOrder) {
  struct Case {
    const char* json;
    Strings want;
  };
  // Object members are walked in the value's own key order, which is sorted here, so the array
  // under "a" is reached before the object under "b".
  for (const Case& c : std::vector<Case>{
           {R"([{"src":"a"},{"b":{"src":"c"},"a":[{"src":"b"}]}])", {"a", "b", "c"}},
           // Under "src" only a string counts; nothing below another value is walked.
           {R"({"src":{"src":"no"},"x":{"src":["no"]},"y":{"src":"yes"}})", {"yes"}},
           {R"("src")", {}},
           {R"({"SRC":"no","src ":"no"})", {}},
       }) {
    EXPECT_EQ(json_src_strings(Json::parse(c.json)), c.want) << c.json;
  }
}

TEST(JsonSrcStrings, ReplacesInPlaceAndWalksDeepValuesWithoutRecursion) {
  // Values under "src" that are not strings are left unchanged.
  Json value = Json::parse(R"({"b":[{"src":"p.png"}],"src":"q.png","c":{"src":2}})");
  replace_json_src_strings(value, [](std::string_view s) { return "../" + std::string(s); });
  EXPECT_EQ(value, Json::parse(R"({"b":[{"src":"../p.png"}],"src":"../q.png","c":{"src":2}})"));

  Json deep = Json::object({{"src", "bottom"}});
  for (int i = 0; i < 100000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_EQ(json_src_strings(deep), Strings{"bottom"});
  replace_json_src_strings(deep, [](std::string_view) { return std::string("moved"); });
  EXPECT_EQ(json_src_strings(deep), Strings{"moved"});
}

}  // namespace
}  // namespace qvl::core
