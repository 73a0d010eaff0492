/*
 * Tests the three JSON record readers. parse_bundle accepts an object with keys in any order and
 * unknown keys ignored, or a four-element array in the order version, serverSha256, appSha256,
 * launcherSha256. parse_pair reads an optional server bundle, and parse_lease reads an owner and a
 * start time. Failures return reader text that names the field, and the tests match it by
 * substring. The range cases limit owner to 32 unsigned bits and started to 64.
 */
#include "install/install_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

// One-letter hashes are enough because parsing does not check the form of a hash.
const Bundle kBundle{"1.4.3", "s", "a", "l"};

TEST(ParseBundle, ReadsTheObjectAndTheFourTextArray) {
  // Whitespace around the object and nested unknown values are accepted as well.
  for (const char* text : {
           R"({"version":"1.4.3","serverSha256":"s","appSha256":"a","launcherSha256":"l"})",
           R"( {"launcherSha256":"l","appSha256":"a","extra":{"x":[1]},"serverSha256":"s","version":"1.4.3"} )",
           R"(["1.4.3","s","a","l"])",
       }) {
    auto bundle = parse_bundle(text);
    ASSERT_TRUE(bundle) << text << ": " << bundle.error();
    EXPECT_EQ(*bundle, kBundle) << text;
  }
}

TEST(InstallRecords, RefuseWhatIsNotTheRecord) {
  struct Case {
    std::string text;
    std::string message;  // a part of the reader's text
  };
  std::vector<Case> bundles{
      {R"({"version":"1.4.3","serverSha256":"s","appSha256":"a"})", "missing field `launcherSha256`"},
      {R"({"version":"1.4.3","version":"1.4.3","serverSha256":"s","appSha256":"a","launcherSha256":"l"})",
       "duplicate key `version`"},
      {R"({"version":1,"serverSha256":"s","appSha256":"a","launcherSha256":"l"})",
       "`version`: invalid type: an integer"},
      {R"(["1.4.3","s","a"])", "invalid length 3"},
      {R"(["1.4.3","s","a","l","x"])", "invalid length 5"},
      {R"(["1.4.3","s","a",null])", "`launcherSha256`: invalid type: null"},
      {"null", "invalid type: null, expected struct Bundle"},
      {R"(["1.4.3","s","a","l"] x)", "trailing characters"},
  };
  for (const auto& [text, message] : bundles) {
    auto r = parse_bundle(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find(message), std::string::npos) << text << ": " << r.error();
  }

  std::vector<Case> pairs{
      {R"({"app":"a"})", "missing field `mcp`"},
      {R"({"app":"a","mcp":null})", "`mcp`: invalid type: null"},
      {R"({"app":"a","mcp":"m","server":{"version":"1.4.3"}})", "`server`: missing field"},
      {R"({"app":"a","mcp":"m","server":"1.4.3"})", "`server`: invalid type: a string"},
      {R"(["a","m"])", "expected struct Pair"},
  };
  for (const auto& [text, message] : pairs) {
    auto r = parse_pair(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find(message), std::string::npos) << text << ": " << r.error();
  }

  // 4294967296 is 2^32, one past the largest owner. 18446744073709551616 is 2^64, one past the
  // largest started, and it is reported as an invalid type rather than an invalid value. Floats,
  // including 1e3, are refused.
  std::vector<Case> leases{
      {R"({"owner":1})", "missing field `started`"},
      {R"({"owner":1.0,"started":2})", "`owner`: invalid type: a floating-point number"},
      {R"({"owner":1,"started":1e3})", "`started`: invalid type: a floating-point number"},
      {R"({"owner":-1,"started":2})", "`owner`: invalid value: integer `-1`"},
      {R"({"owner":4294967296,"started":2})", "`owner`: invalid value: integer `4294967296`"},
      {R"({"owner":1,"started":18446744073709551616})", "`started`: invalid type"},
      {R"({"owner":"1","started":2})", "`owner`: invalid type: a string"},
      {R"({"owner":1,"owner":1,"started":2})", "duplicate key `owner`"},
      {"", " at line 1 column 1"},
  };
  for (const auto& [text, message] : leases) {
    auto r = parse_lease(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find(message), std::string::npos) << text << ": " << r.error();
  }
}

TEST(InstallRecords, ReadTheOptionalServerAndTheFullIntegerRanges) {
  // A missing server and a null server both give nullopt; the server may use the array form of a
  // Bundle.
  EXPECT_EQ(parse_pair(R"({"app":"a","mcp":"m"})").value(), (Pair{"a", "m", std::nullopt}));
  EXPECT_EQ(parse_pair(R"({"app":"a","mcp":"m","server":null})").value(),
            (Pair{"a", "m", std::nullopt}));
  EXPECT_EQ(parse_pair(R"({"mcp":"m","server":["1.4.3","s","a","l"],"app":"a","x":0})").value(),
            (Pair{"a", "m", kBundle}));
  // The largest values, 2^32 − 1 and 2^64 − 1, are accepted, and an extra float field is ignored.
  EXPECT_EQ(parse_lease(R"({"owner":4294967295,"started":18446744073709551615,"x":1.5})").value(),
            (Lease{4294967295u, 18446744073709551615u}));
  EXPECT_EQ(parse_lease(R"({"started":0,"owner":0})").value(), (Lease{0, 0}));
}

}  // namespace
}  // namespace qvl::core
