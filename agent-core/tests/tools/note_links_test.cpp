/*
 * Exercises get_note_links over a small vault written in SetUp, where two notes share the title
 * Plan and links use relative, backslash, alias and heading forms. Outgoing lists each link target
 * as written in the note. Incoming lists the notes whose links land on the asked note. The last
 * test checks the faults that come from the note itself.
 */
#include "tools/note_links.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qvl::core {
namespace {

// bad.md and assets/hidden.md both link a/Plan, yet neither appears in the incoming lists expected
// below.
class NoteLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("a/Plan.md", "# Plan A\n[[Plan]] [[b/Plan]]\n");
    dir_.write("b/Plan.md", "# Plan B\n[[../a/Plan]]\n");
    dir_.write("index.md", "[[Plan]] [[a/Plan|A]] [[Plan]] [[Missing#x]]\n");
    dir_.write("sub/x.md", "[[..\\a\\Plan]]\n");
    dir_.write("self.md", "[[self]]\n");
    dir_.write("bad.md", "[[a/Plan]] \xFF\n");  // not UTF-8: passed over
    dir_.write("assets/hidden.md", "[[a/Plan]]\n");  // not a note of the walk
  }
  Result<Json> links(const Json& args) {
    auto vault = canonical_vault(dir_.path());
    EXPECT_TRUE(vault);
    return get_note_links(*vault, args);
  }
  testing::TempDir dir_;
};

TEST_F(NoteLinks, OutgoingAsWrittenIncomingResolvedAmongSameTitles) {
  auto result = links({{"path", "a/Plan.md"}});
  ASSERT_TRUE(result) << result.error().message;
  // b/Plan.md reaches this note by "../a/Plan" and sub/x.md by the backslash form; each source
  // appears once, in path order.
  EXPECT_EQ(*result, (Json{{"outgoing", {"Plan", "b/Plan"}}, {"incoming", {"b/Plan.md", "index.md", "sub/x.md"}}}));

  auto index = links({{"path", "index.md"}});
  ASSERT_TRUE(index);
  // Order and repeats are kept, the "|A" alias and "#x" heading are dropped, and a target with no
  // note behind it is still listed.
  EXPECT_EQ((*index)["outgoing"], (Json{"Plan", "a/Plan", "Plan", "Missing"}));
  EXPECT_EQ((*index)["incoming"], Json::array());

  auto self = links({{"path", "self.md"}});
  ASSERT_TRUE(self);
  EXPECT_EQ(*self, (Json{{"outgoing", {"self"}}, {"incoming", {"self.md"}}}));
}

TEST_F(NoteLinks, EverySpellingOfThePathFindsTheSameLinks) {
  auto plain = links({{"path", "a/Plan.md"}});
  ASSERT_TRUE(plain);
  for (const char* spelling : {"a//Plan.md", "a\\Plan.md", "a/./Plan.md"}) {
    auto other = links({{"path", spelling}});
    ASSERT_TRUE(other) << spelling;
    EXPECT_EQ(*other, *plain) << spelling;
  }
}

TEST_F(NoteLinks, FailuresOfTheNoteItself) {
  struct Case {
    Json args;
    Fault fault;
  };
  for (const Case& c : {Case{Json::object(), {"INVALID_ARGUMENT", "缺少 path"}},
                        Case{{{"path", "missing.md"}}, {"IO_ERROR", "No such file or directory (os error 2)"}},
                        Case{{{"path", "bad.md"}}, {"INVALID_CONTENT", "笔记不是 UTF-8"}},
                        Case{{{"path", "../a.md"}}, {"INVALID_PATH", "仅允许笔记库内相对路径，不允许 .. 或设备路径"}}}) {
    auto result = links(c.args);
    ASSERT_FALSE(result) << c.args.dump();
    EXPECT_EQ(result.error(), c.fault) << c.args.dump();
  }
}

}  // namespace
}  // namespace qvl::core
