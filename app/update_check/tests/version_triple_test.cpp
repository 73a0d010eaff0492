/*
 * Table test of parse_version. Accepted texts map to their triples and refused texts map to none.
 * Closing checks show that parts compare as numbers, not as text.
 */
#include "update_check/version_triple.h"

#include <gtest/gtest.h>

namespace qvl::app {
namespace {

TEST(ParseVersion, ReadsTwoOrThreeNumbersAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<VersionTriple> version;
  } cases[] = {
      {"1.4.3", VersionTriple{1, 4, 3}},
      {"1.4", VersionTriple{1, 4, 0}},
      {" \t1.4.3\u3000", VersionTriple{1, 4, 3}},  // Unicode white space, the ideographic space included
      {"+1.04.+3", VersionTriple{1, 4, 3}},
      {"4294967295.0.0", VersionTriple{4294967295u, 0, 0}},
      {"4294967296.0.0", std::nullopt},
      {"99999999999999999999.0", std::nullopt},
      {"1", std::nullopt},
      {"1.4.3.1", std::nullopt},
      {"v1.4.3", std::nullopt},
      {"1.4.3-beta", std::nullopt},
      {"1..3", std::nullopt},
      {"1.4.", std::nullopt},
      {"1.+.3", std::nullopt},
      {"1.-4.3", std::nullopt},
      {"1. 4.3", std::nullopt},
      {"", std::nullopt},
      {"latest", std::nullopt},
  };
  // Two std::optional values are equal only when both are empty, or when both hold equal triples.
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
  // Compared as numbers, 10 is above 9; compared as text, "1.10.0" would sort below "1.9.9".
  EXPECT_LT(*parse_version("1.9.9"), *parse_version("1.10.0"));
  EXPECT_LT(*parse_version("1.4.9"), *parse_version("1.5"));
}

}  // namespace
}  // namespace qvl::app
