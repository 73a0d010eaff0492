/*
 * Tests read_json, which is stricter than the JSON format. It refuses duplicate keys within one
 * object, nesting beyond 128 levels, anything after the value and a leading byte-order mark. It
 * reports each fault with its line and column.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

namespace qvl::core {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ReadJson, RefusesWhatTheFormatAllowsButWeDoNot) {
  struct Case {
    std::string text;
    std::string expected_message;
  };
  for (const auto& [text, message] : std::vector<Case>{
           {R"({"a": 1, "a": 1})", "duplicate key `a` at line 1 column 12"},
           {"{\"x\": {\n  \"b\": 1,\n  \"b\": 2}}", "duplicate key `b` at line 3 column 5"},
           {nested(129), "nesting deeper than 128 levels at line 1 column 129"},
           {"{} x", "trailing characters at line 1 column 4"},
           {"1\n2", "trailing characters at line 2 column 1"},
           {"\xEF\xBB\xBF{}", "byte-order mark before the value at line 1 column 1"},
       }) {
    auto r = read_json(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

TEST(ReadJson, ReportsSyntaxErrorsWithTheirPosition) {
  // Each case fails for a different reason: empty input, an unclosed object, a missing colon, a
  // trailing comma, an invalid byte in a string, a leading zero, an out-of-range number, a
  // misspelled literal. Every message carries a position.
  for (const char* text : {"", "{", "{\"a\" 1}", "[1,]", "\"\xFF\"", "01", "1e400", "{\"a\":\n  tru}"}) {
    auto r = read_json(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
  EXPECT_NE(read_json("{\"a\":\n  tru}").error().find("line 2"), std::string::npos);
  EXPECT_EQ(read_json("{\"a\": 1").error().find("trailing"), std::string::npos)
      << "a truncated value is not trailing text";
}

TEST(ReadJson, AcceptsTheLimitAndKeepsIntegersApart) {
  EXPECT_TRUE(read_json(nested(128)));
  EXPECT_TRUE(read_json(" {\"a\": [1, 2]}\r\n\t "));
  EXPECT_TRUE(read_json(R"({"a": 1, "b": {"a": 2}})")) << "the same key in two objects";
  EXPECT_TRUE(read_json("1").value().is_number_integer());
  EXPECT_TRUE(read_json("1.0").value().is_number_float());
  // Integers keep their kind: a value above the signed range is read as unsigned, and the lowest
  // signed value stays exact rather than becoming a float.
  EXPECT_TRUE(read_json("18446744073709551615").value().is_number_unsigned());
  EXPECT_EQ(read_json("-9223372036854775808").value().get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(read_json(R"("\u00e9\ud83d\ude00")").value(), "é😀");
}

TEST(ReadOrderedJson, KeepsMemberOrderAndTheSameRules) {
  auto r = read_ordered_json(R"({"z": 1, "a": {"y": 2, "b": 3}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"z":1,"a":{"y":2,"b":3}})");
  EXPECT_FALSE(read_ordered_json(R"({"z": 1, "z": 2})"));
  EXPECT_FALSE(read_ordered_json(nested(129)));
}

}  // namespace
}  // namespace qvl::core
