/*
 * Checks search_snippet's window around a match and search_vault's results: hit limits, path hits
 * ahead of content hits in walk order, notes that are not UTF-8, case folding around the Greek
 * final sigma, blank queries, and a search that waits for the vault's operation lock. The
 * snippet_for helper lowers the query and counts its characters the way the search passes them to
 * search_snippet.
 */
#include "links/vault_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/unicode_text.h"
#include "vault/operation_lock.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using qvl::testing::TempDir;

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

std::string snippet_for(const std::string& text, const std::string& query) {
  std::size_t chars = 0;
  // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx); "数据" is six bytes but two
  // characters.
  for (std::size_t at = 0; at < query.size(); ++at) chars += (static_cast<unsigned char>(query[at]) & 0xC0) != 0x80;
  return search_snippet(text, core::unicode_lower(query), chars);
}

TEST(SearchSnippet, CutsFortyBeforeAndSixtyAfterByCharacters) {
  const std::string a10 = repeat("a", 10), a40 = repeat("a", 40), a41 = repeat("a", 41), a100 = repeat("a", 100);
  struct Case {
    std::string text, query, snippet;
  };
  // The window keeps 40 characters before the match and 60 after, and "…" marks each side that was
  // cut: 41 leading "a" lose one and gain "…", while exactly 40 are kept whole. Newlines become
  // spaces, a "\r" stays, and the ends are trimmed. U+0130 lowers to two code points, but the
  // window still counts the original characters.
  const std::vector<Case> cases = {
      {a10 + "WXYZ" + repeat("b", 286), "wxyz", a10 + "WXYZ" + repeat("b", 60) + "…"},
      {a100 + "WXYZ" + repeat("b", 16), "wxyz", "…" + repeat("a", 40) + "WXYZ" + repeat("b", 16)},
      {a41 + "WXYZ", "wxyz", "…" + a40 + "WXYZ"},
      {a40 + "WXYZ", "wxyz", a40 + "WXYZ"},
      // Characters that lower to more bytes before the match do not move the window.
      {repeat("\u0130", 50) + "WXYZ", "wxyz", "…" + repeat("\u0130", 40) + "WXYZ"},
      {repeat("数", 45) + "数据" + repeat("字", 70), "数据", "…" + repeat("数", 40) + "数据" + repeat("字", 60) + "…"},
      {"one\ntwo WXYZ\r\nthree", "wxyz", "one two WXYZ\r three"},
      {"\n  WXYZ  \n", "wxyz", "WXYZ"},
      // The query's final sigma matches only the text lowered as a whole.
      {"Η ΟΔΟΣ είναι", "ΟΔΟΣ", "Η ΟΔΟΣ είναι"},
      {repeat("x", 45) + "ΟΔΟΣ", "οδο\u03c2", "…" + repeat("x", 40) + "ΟΔΟΣ"},
  };
  for (const Case& c : cases) EXPECT_EQ(snippet_for(c.text, c.query), c.snippet) << c.text;
}

std::vector<std::string> relatives(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& hit : hits) out.push_back(hit.relative);
  return out;
}

TEST(SearchVault, KeepsItsLimits) {
  TempDir vault;
  for (int i = 0; i < 120; ++i) vault.write(fmt::format("n{:03}.md", i), "a word here");
  const std::vector<std::pair<std::optional<std::uint64_t>, std::size_t>> cases = {
      {std::nullopt, 30}, {500, 100}, {0, 0}, {5, 5}, {100, 100}};
  for (const auto& [limit, count] : cases) {
    auto hits = search_vault(vault.path().string(), "WORD", limit);
    ASSERT_TRUE(hits) << core::fault_to_string(hits.error());
    EXPECT_EQ(hits->size(), count);
    if (!hits->empty()) {
      EXPECT_EQ(hits->front().relative, "n000.md");
    }
  }
}

TEST(SearchVault, PathHitsComeInWalkOrderWithoutReadingTheNote) {
  TempDir vault;
  vault.write("b.md", "see the Plan");
  vault.write("a/Plans.md", "nothing");
  // The byte 0xFF makes c.md invalid UTF-8; it is skipped without failing the search, though its
  // text contains "plan".
  vault.write("c.md", "\xff plan");  // not UTF-8: passed over
  vault.write("d.md", "no match");
  vault.write("e.md", repeat("x", 45) + "PLAN");

  // The query is trimmed and folded. a/Plans.md matches by its path, and its snippet is that path;
  // b.md and e.md match by content, and e.md's snippet is cut to 40 characters before the match.
  auto hits = search_vault(vault.path().string(), " plan ", std::nullopt);
  ASSERT_TRUE(hits) << core::fault_to_string(hits.error());
  EXPECT_EQ(relatives(*hits), (std::vector<std::string>{"a/Plans.md", "b.md", "e.md"}));
  EXPECT_EQ(search_hit_to_json(hits->at(0)).dump(),
            fmt::format(R"({{"path":"{}","relative":"a/Plans.md","snippet":"a/Plans.md"}})",
                        (vault / "a/Plans.md").string()));
  EXPECT_EQ(hits->at(1).snippet, "see the Plan");
  EXPECT_EQ(hits->at(2).snippet, "…" + repeat("x", 40) + "PLAN");
}

TEST(SearchVault, MatchesAFinalSigmaQuery) {
  TempDir vault;
  vault.write("greek.md", "Η ΟΔΟΣ είναι");
  // "ΟΔΟΣΑ" lowers with a medial sigma, so the query's final sigma does not match it.
  vault.write("other.md", "ΟΔΟΣΑ");
  auto hits = search_vault(vault.path().string(), "ΟΔΟΣ", std::nullopt);
  ASSERT_TRUE(hits);
  ASSERT_EQ(relatives(*hits), std::vector<std::string>{"greek.md"});
  EXPECT_EQ(hits->at(0).snippet, "Η ΟΔΟΣ είναι");
}

TEST(SearchVault, ABlankQueryNeverLooksAtTheVault) {
  TempDir vault;
  // Blank queries, including U+3000 and a tab, succeed with no hits even though the vault
  // directory does not exist; a real query then reports that directory as missing.
  for (const char* query : {"", " \u3000\t"}) {
    auto hits = search_vault((vault / "missing").string(), query, std::nullopt);
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->empty());
  }
  auto refused = search_vault((vault / "missing").string(), "x", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(core::fault_to_string(refused.error()), "笔记目录不存在: " + (vault / "missing").string());
}

// A change of the page holds the vault's operation lock from its first step to its last;
// a search that starts meanwhile answers for the vault as the change left it. Here the
// change takes a note out of one folder and puts it into another in two steps, with time
// in between for a search that would not wait to finish.
TEST(SearchVault, WaitsForAChangeInProgressAndSeesItsEnd) {
  TempDir vault, config, aside;
  vault.write("from/a.md", "the needle");
  vault.write("to/keep.md", "");
  // The test runs once with a config directory and once without one, since the lock is taken
  // either way.
  for (const auto& config_dir : {std::optional<std::filesystem::path>(config.path()),
                                 std::optional<std::filesystem::path>()}) {
    std::optional<core::Result<std::vector<SearchHit>>> found;
    std::thread search;
    {
      // The lock lasts until the end of this block, so the search thread starts while the note is
      // outside the vault.
      auto change = lock_vault_operation(config_dir, vault.path().native());
      ASSERT_TRUE(change) << core::fault_to_string(change.error());
      std::filesystem::rename(vault.path() / "from/a.md", aside.path() / "a.md");
      search = std::thread([&] { found = search_vault(vault.path().native(), "needle", std::nullopt); });
      // The pause gives a search that did not wait time to finish and find nothing; a waiting one
      // must instead report to/a.md.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::filesystem::rename(aside.path() / "a.md", vault.path() / "to/a.md");
    }
    search.join();
    ASSERT_TRUE(found && *found) << (found ? core::fault_to_string(found->error()) : "no answer");
    EXPECT_EQ(relatives(**found), std::vector<std::string>{"to/a.md"});
    // Moves the note back so the next loop pass starts from the same layout.
    std::filesystem::rename(vault.path() / "to/a.md", vault.path() / "from/a.md");
  }
}

}  // namespace
}  // namespace qvl::app
