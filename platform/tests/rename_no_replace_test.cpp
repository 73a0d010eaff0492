/*
 * Tests the move helpers that never replace an existing name. Each suite runs once through
 * rename_no_replace or claim_file_name and once through the matching _by_link function. A move to
 * a free name succeeds for files and folders. Any existing entry at the target, even an empty
 * folder or a dangling link, is refused with EEXIST, and both names are left untouched. A missing
 * source gives ENOENT.
 */
#include "rename_no_replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

using RenameFunction = SysResult<void> (*)(const std::filesystem::path&, const std::filesystem::path&);

// The parameter is the move function under test, and each test gets its own temporary folder.
class RenameNoReplace : public ::testing::TestWithParam<RenameFunction> {
 protected:
  testing::TempDir dir_;
};

TEST_P(RenameNoReplace, MovesAFileOrAFolderToAFreeName) {
  dir_.write("a.md", "a");
  dir_.write("folder/inside.md", "in");
  ASSERT_TRUE(GetParam()(dir_ / "a.md", dir_ / "b.md"));
  ASSERT_TRUE(GetParam()(dir_ / "folder", dir_ / "moved"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.md"));
  EXPECT_EQ(dir_.read("b.md"), "a");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "folder"));
  EXPECT_EQ(dir_.read("moved/inside.md"), "in");
}

TEST_P(RenameNoReplace, RefusesAnExistingTargetAndLeavesBothNames) {
  dir_.write("a.md", "a");
  dir_.write("taken.md", "taken");
  std::filesystem::create_directory(dir_ / "empty");
  dir_.write("folder/inside.md", "in");
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  struct Case {
    const char* from;
    const char* to;
  };
  // An ordinary rename would replace a file, or an empty folder with a folder; a dangling link
  // counts as taken, because only the name matters.
  for (auto [from, to] : {Case{"a.md", "taken.md"}, Case{"a.md", "empty"}, Case{"a.md", "dangling"},
                          Case{"folder", "empty"}, Case{"folder", "taken.md"}}) {
    auto moved = GetParam()(dir_ / from, dir_ / to);
    ASSERT_FALSE(moved) << from << " -> " << to;
    EXPECT_EQ(moved.error().code, EEXIST) << from << " -> " << to;
  }
  EXPECT_EQ(dir_.read("a.md"), "a");
  EXPECT_EQ(dir_.read("taken.md"), "taken");
  EXPECT_EQ(dir_.read("folder/inside.md"), "in");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "empty"));
  // The dangling link is still a link, not replaced by the moved file.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "dangling"));
}

TEST_P(RenameNoReplace, AMissingSourceIsAnError) {
  auto moved = GetParam()(dir_ / "absent.md", dir_ / "b.md");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, ENOENT);
}

// The unary + turns each captureless lambda into a plain function pointer of type RenameFunction.
INSTANTIATE_TEST_SUITE_P(BothWays, RenameNoReplace,
                         ::testing::Values(
                             +[](const std::filesystem::path& from, const std::filesystem::path& to) {
                               return rename_no_replace(from, to);
                             },
                             +[](const std::filesystem::path& from, const std::filesystem::path& to) {
                               return rename_no_replace_by_link(from, to);
                             }),
                         [](const auto& case_info) {
                           // The index gives each instantiation a readable suffix in test names.
                           return std::string(case_info.index == 0 ? "Renameat2" : "LinkFallback");
                         });

// Export outputs: the same refusals, with no test-then-rename fallback behind them.
class ClaimFileName : public ::testing::TestWithParam<RenameFunction> {
 protected:
  testing::TempDir dir_;
};

TEST_P(ClaimFileName, MovesTheFileToAFreeName) {
  dir_.write(".tmp", "output");
  ASSERT_TRUE(GetParam()(dir_ / ".tmp", dir_ / "out.zip"));
  EXPECT_EQ(dir_.read("out.zip"), "output");
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".tmp"));
}

TEST_P(ClaimFileName, NeverReplacesAnythingAtTheName) {
  dir_.write(".tmp", "output");
  dir_.write("taken.zip", "earlier");
  std::filesystem::create_directory(dir_ / "empty");
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const char* to : {"taken.zip", "empty", "dangling"}) {
    auto claimed = GetParam()(dir_ / ".tmp", dir_ / to);
    ASSERT_FALSE(claimed) << to;
    EXPECT_EQ(claimed.error().code, EEXIST) << to;
  }
  EXPECT_EQ(dir_.read(".tmp"), "output");
  EXPECT_EQ(dir_.read("taken.zip"), "earlier");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "empty"));
  // The dangling link was not followed, so nothing was created at its target.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
}

TEST_P(ClaimFileName, AMissingSourceIsAnError) {
  auto claimed = GetParam()(dir_ / "absent", dir_ / "out.zip");
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().code, ENOENT);
  // A failed claim leaves no file at the target name.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.zip"));
}

INSTANTIATE_TEST_SUITE_P(BothWays, ClaimFileName,
                         ::testing::Values(&claim_file_name, &claim_file_name_by_link),
                         [](const auto& case_info) {
                           return std::string(case_info.index == 0 ? "Renameat2" : "LinkFallback");
                         });

}  // namespace
}  // namespace qvl::sys
