/*
 * Exercises list_notes: paging with defaults and caps, the revision and snippet of each item,
 * case-insensitive search over paths and texts, and the files a listing passes over. The list
 * helper records a failed call and returns a null Json in its place. The paths helper reduces a
 * result to its note paths in listed order.
 */
#include "tools/note_listing.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <string>
#include <vector>

#include "plans/note_revision.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

class NoteListing : public ::testing::Test {
 protected:
  CanonicalVault vault() {
    auto v = canonical_vault(dir_.path());
    EXPECT_TRUE(v);
    return *v;
  }
  Json list(const Json& args) {
    auto result = list_notes(vault(), args);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : Json();
  }
  std::vector<std::string> paths(const Json& args) {
    std::vector<std::string> out;
    Json result = list(args);
    for (const Json& note : result["notes"]) out.push_back(note["path"]);
    return out;
  }
  testing::TempDir dir_;
};

TEST_F(NoteListing, PagesWithDefaultsAndCaps) {
  // Zero-padded names make path order match creation order, so n040.md is the 41st note.
  for (int i = 0; i < 120; ++i) dir_.write(fmt::format("n{:03}.md", i), "x");
  struct Case {
    Json args;
    std::size_t count;
    std::string first;
    std::uint64_t offset;
  };
  // Only a non-negative whole number is taken. A limit of -1, 2.5, 5.0 or "5" leaves the default
  // of 30, an offset of -3 or 1.0 leaves 0, and a limit of 500 is capped at 100. Arguments that
  // are not an object give the defaults, and offset 115 leaves the last five of 120.
  for (const Case& c : {
           Case{Json::object(), 30, "n000.md", 0},
           Case{Json(nullptr), 30, "n000.md", 0},
           Case{Json::array({1, 2}), 30, "n000.md", 0},
           Case{{{"limit", 500}}, 100, "n000.md", 0},
           Case{{{"limit", 5}}, 5, "n000.md", 0},
           Case{{{"limit", -1}}, 30, "n000.md", 0},
           Case{{{"limit", 2.5}}, 30, "n000.md", 0},
           Case{{{"limit", 5.0}}, 30, "n000.md", 0},
           Case{{{"limit", "5"}}, 30, "n000.md", 0},
           Case{{{"offset", 115}}, 5, "n115.md", 115},
           Case{{{"offset", -3}}, 30, "n000.md", 0},
           Case{{{"offset", 1.0}}, 30, "n000.md", 0},
           Case{{{"offset", 40}, {"limit", 10}}, 10, "n040.md", 40},
       }) {
    Json result = list(c.args);
    EXPECT_EQ(result["total"], 120) << c.args.dump();
    EXPECT_EQ(result["offset"], c.offset) << c.args.dump();
    ASSERT_EQ(result["notes"].size(), c.count) << c.args.dump();
    EXPECT_EQ(result["notes"][0]["path"], c.first) << c.args.dump();
  }
  // An empty page still reports the full total, whether the limit is zero or the offset reaches or
  // passes the end.
  for (const Json& args : {Json{{"limit", 0}}, Json{{"offset", 120}}, Json{{"offset", 1000000}}}) {
    Json result = list(args);
    EXPECT_EQ(result["notes"], Json::array()) << args.dump();
    EXPECT_EQ(result["total"], 120) << args.dump();
  }
}

TEST_F(NoteListing, ItemsCarryRevisionAndSnippet) {
  // The text starts with 179 one-byte characters and then a three-byte one, so a cut at 180 bytes
  // would fall inside "笔".
  std::string long_text = std::string(179, 'a') + "笔记\nmore";
  dir_.write("long.md", long_text);
  dir_.write("short.md", "line one\nline two\n");
  Json result = list(Json::object());
  ASSERT_EQ(result["notes"].size(), 2u);
  const Json& item = result["notes"][0];
  EXPECT_EQ(item["path"], "long.md");
  EXPECT_EQ(item["revision"], note_revision(dir_.path(), "long.md", long_text));
  // 180 scalar values: the 180th is a three-byte character, kept whole.
  EXPECT_EQ(item["snippet"], std::string(179, 'a') + "笔");
  // A text shorter than the snippet comes back whole, newlines included.
  EXPECT_EQ(result["notes"][1]["snippet"], "line one\nline two\n");
  // The item's serialized form must open with its path member.
  EXPECT_EQ(item.dump().substr(0, 7), R"({"path")");
}

TEST_F(NoteListing, SearchesLowerCasedPathsAndTexts) {
  dir_.write("Projects/alpha.md", "nothing here");
  dir_.write("b.md", "The PROJECT plan");
  dir_.write("c.md", "none");
  dir_.write("d.md", "会议笔记记录");
  dir_.write("e.md", "5 \xE2\x84\xAA of iron");  // the Kelvin sign lower-cases to "k"
  dir_.write("f.md", "ΟΔΟΣ");

  // The query and each path and text are compared lower-cased. "PROJECT" finds both the folder
  // name Projects and the text PROJECT, while "projects/" matches only the path.
  EXPECT_EQ(paths({{"query", "PROJECT"}}), (std::vector<std::string>{"Projects/alpha.md", "b.md"}));
  EXPECT_EQ(paths({{"query", "projects/"}}), (std::vector<std::string>{"Projects/alpha.md"}));
  EXPECT_EQ(paths({{"query", "笔记"}}), (std::vector<std::string>{"d.md"}));
  EXPECT_EQ(paths({{"query", "5 k"}}), (std::vector<std::string>{"e.md"}));
  EXPECT_EQ(paths({{"query", "οδος"}}), (std::vector<std::string>{"f.md"}));
  EXPECT_EQ(paths({{"query", "οδοσ"}}), std::vector<std::string>{});  // a final sigma is "ς"
  EXPECT_EQ(list({{"query", "absent"}})["total"], 0);
  // An empty or non-text query lists everything.
  EXPECT_EQ(list({{"query", ""}})["total"], 6);
  EXPECT_EQ(list({{"query", 5}})["total"], 6);
}

TEST_F(NoteListing, FindsHitsNextToMultiByteCharactersAnywhere) {
  // The hit moves across every offset of a 32-byte block, with CJK text around it.
  for (int pad = 0; pad < 40; ++pad) {
    std::string text;
    for (int i = 0; i < pad; ++i) text += i % 2 ? "笔" : "x";
    text += "MARZIPAN记";
    dir_.write(fmt::format("hit{:02}.md", pad), text);
    dir_.write(fmt::format("miss{:02}.md", pad), text.substr(0, text.size() - 5) + "记");  // "MARZIP" + "记"
  }
  // All 40 hit notes fit on one page at the limit of 100, and none of the 40 miss notes counts
  // toward the total.
  Json result = list({{"query", "marzipan"}, {"limit", 100}});
  EXPECT_EQ(result["total"], 40);
  for (const Json& note : result["notes"]) EXPECT_EQ(note["path"].get<std::string>().substr(0, 3), "hit");
}

TEST_F(NoteListing, PassesOverNotesThatAreNotUtf8) {
  dir_.write("a.md", "good project");
  dir_.write("b.md", "bad \xFF project");
  dir_.write("c.md", "good too");
  // A FIFO with a .md name is left out as well, so the listing and its total count two notes.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(paths(Json::object()), (std::vector<std::string>{"a.md", "c.md"}));
  EXPECT_EQ(list(Json::object())["total"], 2);
  EXPECT_EQ(paths({{"query", "project"}}), (std::vector<std::string>{"a.md"}));
}

}  // namespace
}  // namespace qvl::core
