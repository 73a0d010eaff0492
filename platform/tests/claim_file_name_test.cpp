/*
 * Runs each test against both claim_file_name and claim_file_name_by_link. Each moves a file to a
 * new name only when nothing is there, and otherwise fails with EEXIST or ENOENT and leaves both
 * names as they were.
 */
#include "claim_file_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

using ClaimFunction = SysResult<void> (*)(const std::filesystem::path&, const std::filesystem::path&);

// Parameterized over the claim function, so both ways must pass the same checks.
class ClaimFileName : public ::testing::TestWithParam<ClaimFunction> {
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
  // A regular file, an empty folder and a dangling link all count as taken, each giving EEXIST.
  for (const char* to : {"taken.zip", "empty", "dangling"}) {
    auto claimed = GetParam()(dir_ / ".tmp", dir_ / to);
    ASSERT_FALSE(claimed) << to;
    EXPECT_EQ(claimed.error().code, EEXIST) << to;
  }
  EXPECT_EQ(dir_.read(".tmp"), "output");
  EXPECT_EQ(dir_.read("taken.zip"), "earlier");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "empty"));
  // The dangling link was not followed: nothing was made where it points.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
}

TEST_P(ClaimFileName, AMissingSourceIsAnError) {
  auto claimed = GetParam()(dir_ / "absent", dir_ / "out.zip");
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().code, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.zip"));
}

INSTANTIATE_TEST_SUITE_P(BothWays, ClaimFileName,
                         ::testing::Values(&claim_file_name, &claim_file_name_by_link));

}  // namespace
}  // namespace qvl::sys
