/*
 * Tests new_scratch_folder. Each call makes a new, empty folder with mode 0700 directly inside the
 * given parent, named by the prefix plus a suffix. A prefix that leads out of the parent gives
 * EINVAL, and a missing parent gives ENOENT.
 */
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "file_facts.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

using qvl::testing::mode_of;

TEST(NewScratchFolder, MakesAFreshPrivateFolderEachTime) {
  testing::TempDir dir;
  auto first = new_scratch_folder(dir.path(), "print-");
  auto second = new_scratch_folder(dir.path(), "print-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const auto& folder : {*first, *second}) {
    EXPECT_EQ(folder.parent_path(), dir.path());
    EXPECT_TRUE(folder.filename().native().starts_with("print-")) << folder;
    // 12 characters: the 6 of "print-" plus a 6-character suffix.
    EXPECT_EQ(folder.filename().native().size(), 12u) << folder;
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
}

TEST(NewScratchFolder, RefusesANameOutsideTheParentAndAMissingParent) {
  testing::TempDir dir;
  // A prefix with "../" would place the folder outside the parent.
  auto nested = new_scratch_folder(dir.path(), "../print-");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().code, EINVAL);
  auto missing = new_scratch_folder(dir / "missing", "print-");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace qvl::sys
