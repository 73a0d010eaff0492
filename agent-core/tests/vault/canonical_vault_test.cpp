/*
 * Tests `canonical_vault`, which resolves a vault path through links, trailing slashes, "." and
 * ".." to one canonical path and reports an unresolvable path as IO_ERROR.
 */
#include "vault/canonical_vault.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace qvl::core {
namespace {

TEST(CanonicalVault, GivesOneTextForEverySpellingOfAVault) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Notes/sub");
  std::filesystem::create_directory_symlink(dir / "Notes", dir / "alias");

  auto real = canonical_vault(dir / "Notes");
  ASSERT_TRUE(real);
  EXPECT_EQ(real->path(), dir / "Notes");
  // Every spelling must compare equal to the real folder's canonical vault.
  for (const auto& spelling : {dir / "alias", dir / "Notes/", dir / "Notes/sub/..", dir / "./alias/."}) {
    auto other = canonical_vault(spelling);
    ASSERT_TRUE(other) << spelling;
    EXPECT_EQ(*other, *real) << spelling;
  }
}

// A missing folder cannot be resolved and gives the OS error text.
TEST(CanonicalVault, AVaultThatCannotBeResolvedIsAnIoError) {
  testing::TempDir dir;
  auto missing = canonical_vault(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), new_fault("IO_ERROR", "No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace qvl::core
