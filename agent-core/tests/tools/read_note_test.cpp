/*
 * Tests reading one note from a vault held in a temporary folder. read_note normalises the path,
 * checks that it names a UTF-8 Markdown regular file, and answers the content, a revision and the
 * headings. read_note_tool first takes the path from JSON arguments. The revision joins a hash of
 * the file's full path and a hash of its bytes with a colon.
 */
#include "tools/read_note.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/sha256.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

class ReadNote : public ::testing::Test {
 protected:
  // Each test resolves the vault afresh from the temporary folder.
  CanonicalVault vault() {
    auto v = canonical_vault(dir_.path());
    EXPECT_TRUE(v);
    return *v;
  }
  testing::TempDir dir_;
};

TEST_F(ReadNote, AnswersContentRevisionAndHeadings) {
  const std::string text = "\xEF\xBB\xBF# 计划\n\nbody\n## Goals\n";
  dir_.write("notes/plan.md", text);
  auto result = read_note_tool(vault(), Json{{"path", "notes/plan.md"}});
  ASSERT_TRUE(result) << result.error().message;

  const std::string revision = sha256_hex((dir_.path() / "notes/plan.md").native()) + ":" + sha256_hex(text);
  // U+FEFF is no white space, so the first line is no heading: only "## Goals" counts.
  Json want = {{"path", "notes/plan.md"},
               {"content", text},  // the byte-order mark stays
               {"revision", revision},
               {"headings", {{{"id", "h-18"}, {"level", 2}, {"offset", 18}, {"title", "Goals"}}}}};
  // The heading offset is a byte count: 3 for the byte-order mark, 9 for "# 计划\n", 1 for the blank
  // line and 5 for "body\n" make 18, which is also the number in the id.
  EXPECT_EQ(*result, want);
  EXPECT_EQ(result->dump().substr(0, 11), R"({"content":)");  // members in byte order
}

TEST_F(ReadNote, ThePathIsNormalisedOnceAndTheRevisionFollowsTheFile) {
  dir_.write("a/b.md", "x");
  auto plain = read_note(vault(), "a/b.md");
  ASSERT_TRUE(plain);
  // Doubled separators, a backslash, a dot segment and a trailing slash all map to "a/b.md" with
  // the same revision, since the path hash is taken after normalising.
  for (const char* spelling : {"a//b.md", "a\\b.md", "a/./b.md", "a/b.md/"}) {
    auto other = read_note(vault(), spelling);
    ASSERT_TRUE(other) << spelling << ": " << other.error().message;
    EXPECT_EQ(other->path, "a/b.md") << spelling;
    EXPECT_EQ(other->revision, plain->revision) << spelling;
  }
  dir_.write("a/b.md", "y");
  auto changed = read_note(vault(), "a/b.md");
  ASSERT_TRUE(changed);
  // The first 64 hex characters hash the path, so rewriting the content keeps them and changes
  // only the part after the colon.
  EXPECT_EQ(changed->revision.substr(0, 64), plain->revision.substr(0, 64));
  EXPECT_NE(changed->revision, plain->revision);
}

TEST_F(ReadNote, Refusals) {
  dir_.write("Upper.MD", "# ok");
  dir_.write("notes.txt", "text");
  dir_.write("bad.md", "ok \xC3\x28 bad");
  std::filesystem::create_directory(dir_ / "folder.md");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.md").c_str(), 0600), 0);

  // The extension check ignores case, so "Upper.MD" is read.
  EXPECT_TRUE(read_note(vault(), "Upper.MD"));
  struct Case {
    const char* path;
    Fault fault;
  };
  for (const Case& c : {
           Case{"notes.txt", {"INVALID_PATH", "仅支持 Markdown 笔记"}},
           Case{"notes", {"INVALID_PATH", "仅支持 Markdown 笔记"}},
           Case{"folder.md", {"INVALID_PATH", "笔记不是普通文件"}},
           // Never opened for reading: a FIFO without a writer would block forever.
           Case{"pipe.md", {"INVALID_PATH", "笔记不是普通文件"}},
           Case{"missing.md", {"IO_ERROR", "No such file or directory (os error 2)"}},
           Case{"bad.md", {"INVALID_CONTENT", "笔记不是 UTF-8"}},
           Case{"../escape.md", {"INVALID_PATH", "仅允许笔记库内相对路径，不允许 .. 或设备路径"}},
           Case{"", {"INVALID_PATH", "路径不能为空"}},
       }) {
    auto result = read_note(vault(), c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.fault) << c.path;
  }
}

TEST_F(ReadNote, TheToolWantsAPath) {
  // A missing path, a number, an empty string and a null argument all get the same fault.
  for (const Json& args : {Json::object(), Json{{"path", 3}}, Json{{"path", ""}}, Json(nullptr)}) {
    auto result = read_note_tool(vault(), args);
    ASSERT_FALSE(result) << args.dump();
    EXPECT_EQ(result.error(), new_fault("INVALID_ARGUMENT", "缺少 path")) << args.dump();
  }
}

}  // namespace
}  // namespace qvl::core
