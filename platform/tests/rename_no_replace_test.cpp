#include "rename_no_replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

using RenameFunction = SysResult<void> (*)(const std::filesystem::path&, const std::filesystem::path&);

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
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "dangling"));
}

TEST_P(RenameNoReplace, AMissingSourceIsAnError) {
  auto moved = GetParam()(dir_ / "absent.md", dir_ / "b.md");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, ENOENT);
}

INSTANTIATE_TEST_SUITE_P(BothWays, RenameNoReplace,
                         ::testing::Values(&rename_no_replace, &rename_no_replace_by_link),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "Renameat2" : "LinkFallback");
                         });

}  // namespace
}  // namespace qvl::sys
