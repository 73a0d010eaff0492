/*
 * Tests `parse_external_sync_file`, which reads a `links` object that maps note paths to strings.
 * It is given either as an object or as a one-element array holding one, and other members and
 * surrounding whitespace are ignored.
 */
#include "vault/external_sync_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qvl::core {
namespace {

// Successful parses: extra members and trailing whitespace, the array form with an empty map, and
// a repeated note key.
TEST(ExternalSyncFile, ParsesTheObjectAndItsOneElementArray) {
  const std::pair<std::string, ExternalSyncLinks> read[] = {
      {R"({"links":{"a.md":"/d/A.md","笔记/b.md":"/d/b.md"},"other":1} )" "\r\n\t",
       {{"a.md", "/d/A.md"}, {"笔记/b.md", "/d/b.md"}}},
      {R"([{"links":{}}])", {}},
      // A note given twice keeps its later link, and the other links stay.
      {R"({"links":{"a.md":"/d/old.md","b.md":"/d/b.md","a.md":"/d/A.md"}})", {{"a.md", "/d/A.md"}, {"b.md", "/d/b.md"}}},
  };
  for (const auto& [text, links] : read) {
    auto parsed = parse_external_sync_file(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, links);
  }
  // Refused: no `links`, `links` not an object, a non-string link, `links` given twice, trailing
  // text, a two-element array, a bare string and empty input. A repeated `links` member is
  // refused, even though a repeated note key inside it is allowed.
  for (std::string bad : {R"({})", R"({"links":[]})", R"({"links":{"a.md":1}})", R"({"links":{},"links":{}})",
                          R"({"links":{}} x)", R"([{"links":{}},{}])", R"("links")", ""}) {
    EXPECT_FALSE(parse_external_sync_file(bad)) << bad;
  }
}

}  // namespace
}  // namespace qvl::core
