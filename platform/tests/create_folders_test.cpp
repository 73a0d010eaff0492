/*
 * Tests create_folders, which makes each missing folder of a path with the given mode under a
 * pinned umask of 022. It accepts an existing folder or a link to one and refuses a file in the
 * way.
 */
#include "create_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "file_facts.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

using qvl::testing::mode_of;
using qvl::testing::names_in;

class CreateFolders : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  testing::TempDir dir_;
  mode_t old_umask_ = 0;
};

TEST_F(CreateFolders, MakesEveryMissingFolderWithTheMode) {
  // The trailing slash is accepted, and each newly made level gets 0700.
  ASSERT_TRUE(create_folders(dir_ / "a/b/c/", 0700));
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "a/b/c"), 0700u);
}

TEST_F(CreateFolders, AcceptsAnExistingFolderOrLinkAndKeepsItsMode) {
  std::filesystem::create_directory(dir_ / "open");
  ::chmod((dir_ / "open").c_str(), 0755);
  std::filesystem::create_directory_symlink(dir_ / "open", dir_ / "link");

  EXPECT_TRUE(create_folders(dir_ / "open", 0700));
  EXPECT_TRUE(create_folders(dir_ / "link", 0700));
  // An existing folder keeps its 0755 rather than being narrowed to 0700.
  EXPECT_EQ(mode_of(dir_ / "open"), 0755u);
}

TEST_F(CreateFolders, RefusesAFileInTheWay) {
  dir_.write("file", "x");
  auto at_file = create_folders(dir_ / "file", 0700);
  ASSERT_FALSE(at_file);
  EXPECT_EQ(at_file.error().code, EEXIST);

  // A file partway along the path gives ENOTDIR, while a file at the name itself gives EEXIST.
  auto below_file = create_folders(dir_ / "file/sub", 0700);
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error().code, ENOTDIR);
}

}  // namespace
}  // namespace qvl::sys
