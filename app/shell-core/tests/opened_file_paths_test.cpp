/*
 * Tests how launch arguments become Markdown file paths. path_from_argument trims spaces and
 * quotes, and accepts local file URLs with percent escapes while refusing other schemes. The two
 * list functions resolve relative names against the folder they are given, canonicalise files that
 * exist and keep missing ones as written.
 */
#include "shell-core/opened_file_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace qvl::shell {
namespace {

namespace fs = std::filesystem;

TEST(PathFromArgument, TrimsAndTakesLocalFilesOnly) {
  using Expect = std::optional<fs::path>;
  // Names ending in .md or .markdown pass and .txt does not. A file URL passes with an empty host
  // or localhost, not with another host.
  for (auto [argument, expected] : std::vector<std::pair<std::string, Expect>>{
           {"  \"/home/u/x.markdown\"  ", fs::path("/home/u/x.markdown")},
           {"notes.md", fs::path("notes.md")},
           {"b.txt", std::nullopt},
           {"\"\"", std::nullopt},
           {"   ", std::nullopt},
           {"file:///tmp/%E7%AC%94%E8%AE%B0.md", fs::path("/tmp/笔记.md")},
           {"file://localhost/tmp/a.md", fs::path("/tmp/a.md")},
           {"file://server/share/a.md", std::nullopt},
           // A file URL passes the same Markdown test as a plain path.
           {"file:///tmp/a.txt", std::nullopt},
           {"https://example.com/a.md", std::nullopt},
           {"mailto://x.md", std::nullopt},
           // Not a URL at all: a scheme cannot start with a digit.
           {"1x://a.md", fs::path("1x://a.md")}}) {
    EXPECT_EQ(path_from_argument(argument), expected) << argument;
  }
}

TEST(OpenedFiles, CanonicaliseExistingFilesAndDropOptionsAndOtherFiles) {
  testing::TempDir dir;
  dir.write("a.md", "# a");
  dir.write("b.txt", "b");
  fs::create_symlink(dir / "a.md", dir / "link.md");
  auto a = (dir / "a.md").string();
  // Expected: the option and b.txt drop out; a.md, the symlink and the file URL each canonicalise
  // to the same path and appear once per argument; missing.md stays as written.
  auto files = opened_files_from_args(
      {"/usr/bin/quorvel", "--flag", "a.md", "./link.md", (dir / "b.txt").string(), "missing.md",
       "file://" + a},
      dir.path());
  EXPECT_EQ(files, (std::vector<std::string>{a, a, "missing.md", a}));
}

TEST(OpenedFiles, ALaterLaunchResolvesAgainstItsOwnFolder) {
  testing::TempDir dir;
  dir.write("sub/a.md", "# a");
  auto files = opened_files_from_argv({"/usr/bin/quorvel", "a.md", "gone.md", "x\xff.md"}, dir / "sub");
  EXPECT_EQ(files, (std::vector<std::string>{(dir / "sub/a.md").string(), (dir / "sub/gone.md").string(),
                                             (dir / "sub/x\uFFFD.md").string()}));
  EXPECT_TRUE(opened_files_from_argv({"/usr/bin/quorvel"}, dir.path()).empty());
}

}  // namespace
}  // namespace qvl::shell
