/*
 * Tests the writers compact_json and pretty_json against fixed texts and against the library's
 * compact dump. Plain Json objects come out with sorted keys, and OrderedJson keeps insertion
 * order until sorted_json sorts it. Invalid UTF-8 is written as replacement characters instead of
 * throwing.
 */
#include "base/json_writer.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace qvl::core {
namespace {

TEST(CompactJson, EscapesOnlyWhatItMust) {
  Json s = std::string("\x01\n/é\"\\\b\f\r\t\x1f\x7f");
  EXPECT_EQ(compact_json(s), "\"\\u0001\\n/é\\\"\\\\\\b\\f\\r\\t\\u001f\x7f\"");
  EXPECT_EQ(compact_json(Json(std::string("\x01\n/é\""))), R"("\u0001\n/é\"")");
}

TEST(CompactJson, SortsKeysInByteOrderAndWritesShortestNumbers) {
  auto value = read_json(R"({"b": [1, 1.5, -0.0, 1e21, 0.1], "a": {"é": null, "z": true, "Z": false}})");
  ASSERT_TRUE(value);
  // Keys sort by bytes, so "Z" comes before "z" and "é" comes last, since its first UTF-8 byte is
  // above any ASCII byte. Floats keep a decimal point or exponent so they read back as floats.
  EXPECT_EQ(compact_json(*value),
            R"({"a":{"Z":false,"z":true,"é":null},"b":[1,1.5,-0.0,1e+21,0.1]})");
  EXPECT_EQ(compact_json(Json(1.0)), "1.0");
}

TEST(CompactJson, OrderedValuesKeepTheirOrderUntilSorted) {
  OrderedJson record = OrderedJson::object();
  record["path"] = "a.md";
  record["before"] = nullptr;
  record["after"] = "";
  EXPECT_EQ(compact_json(record), R"({"path":"a.md","before":null,"after":""})");
  EXPECT_EQ(compact_json(sorted_json(record)), R"({"after":"","before":null,"path":"a.md"})");
}

// The compact writer is our own; the library's compact dump is the reference it must
// match byte for byte, for every kind of value and in both object orders.
TEST(CompactJson, WritesWhatTheLibraryWrites) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "第" + std::to_string(i) + " \"q\"\t\\\n\x01";
  Json value = {{"big", big},
                {"bad", std::string("x\xC3(\xFF")},
                {std::string("k\x02\xFF"), Json::array()},
                {"numbers", Json::array({0, -1, INT64_MIN, INT64_MAX, UINT64_MAX, 2.5, -0.0, 1e300})},
                {"nested", {{"empty", Json::object()}, {"list", Json::array({nullptr, true, false, "", Json::array()})}}}};
  // The reference dump uses no indent, no ASCII escaping and replacement of invalid UTF-8, which
  // are the settings compact_json must match.
  const auto reference = [](const auto& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  EXPECT_EQ(compact_json(value), reference(value));
  OrderedJson ordered = OrderedJson::object();
  ordered["z"] = big;
  ordered["a"] = OrderedJson::array({1, "\x7f", OrderedJson::object({{"y", nullptr}, {"b", 2}})});
  EXPECT_EQ(compact_json(ordered), reference(ordered));
  for (const Json& scalar : {Json(nullptr), Json(true), Json(-7), Json(0.1), Json(""), Json::array(), Json::object()}) {
    EXPECT_EQ(compact_json(scalar), reference(scalar));
  }
}

TEST(PrettyJson, TwoSpacesOneMemberALineNoFinalNewline) {
  OrderedJson record = OrderedJson::object();
  record["id"] = "x";
  record["list"] = OrderedJson::array({1, "二"});
  record["empty_list"] = OrderedJson::array();
  record["empty_map"] = OrderedJson::object();
  record["nested"] = OrderedJson::object({{"k", nullptr}});
  EXPECT_EQ(pretty_json(record),
            "{\n"
            "  \"id\": \"x\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"二\"\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"nested\": {\n"
            "    \"k\": null\n"
            "  }\n"
            "}");
  // An empty container stays on one line, even at top level.
  EXPECT_EQ(pretty_json(Json::object()), "{}");
}

TEST(JsonWriters, NeverThrowOnInvalidUtf8) {
  Json bad = std::string("a\xFFz");
  EXPECT_NO_THROW({
    EXPECT_EQ(compact_json(bad), "\"a\xEF\xBF\xBDz\"");
    (void)pretty_json(Json::array({bad}));
  });
}

}  // namespace
}  // namespace qvl::core
