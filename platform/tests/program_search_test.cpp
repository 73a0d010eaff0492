/*
 * Tests find_program_on_path. It returns the first executable regular file named by the program in
 * an absolute PATH entry, and it skips empty, "." and relative entries entirely. A name holding a
 * slash is never looked up.
 */
#include "program_search.h"

#include <gtest/gtest.h>

#include "permission_bits.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

TEST(FindProgramOnPath, TakesTheFirstExecutableFileOfAnAbsoluteEntry) {
  testing::TempDir dir;
  for (const char* folder : {"a", "b/tool", "c", "d"}) std::filesystem::create_directories(dir / folder);
  dir.write("a/tool", "not executable");  // and b/tool is a folder: neither is a program
  auto wanted = dir.write("c/tool", "#!/bin/sh\n");
  ASSERT_TRUE(set_permission_bits(wanted, 0755));
  auto later = dir.write("d/tool", "#!/bin/sh\n");
  ASSERT_TRUE(set_permission_bits(later, 0755));

  // The search skips a/tool (not executable), the empty, "." and "relative" entries, and b/tool (a
  // folder), so it stops at c before d.
  std::string path = (dir / "a").string() + "::.:relative:" + (dir / "b").string() + ":" + (dir / "c").string() +
                     ":" + (dir / "d").string();
  EXPECT_EQ(find_program_on_path("tool", path), wanted);
  EXPECT_EQ(find_program_on_path("missing", path), std::nullopt);
  // A name with a slash gets no result, even though the joined path names an executable file.
  EXPECT_EQ(find_program_on_path("c/tool", dir.path().string()), std::nullopt);
}

TEST(FindProgramOnPath, NeverSearchesTheCurrentFolderThroughARelativeEntry) {
  testing::TempDir dir;
  auto here = dir.write("tool", "#!/bin/sh\n");
  ASSERT_TRUE(set_permission_bits(here, 0755));
  std::error_code ignored;
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The current folder holds an executable `tool`, but none of these paths may lead there.
  for (std::string_view path : {"", ".", ":", "./"}) EXPECT_EQ(find_program_on_path("tool", path), std::nullopt) << path;
  std::filesystem::current_path(before, ignored);
}

}  // namespace
}  // namespace qvl::sys
