/*
 * Tests canonical_path, which resolves an existing path to one without links, "." or "..", and
 * fails with the system's errno. Also tests path_contains, which decides by whole components
 * whether one path lies under another.
 */
#include "canonical_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

TEST(CanonicalPath, ResolvesLinksAndDotsOfAnExistingPath) {
  testing::TempDir dir;
  dir.write("real/note.md", "x");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");

  // link/./../link/note.md resolves as follows: link becomes real, .. goes back to the temporary
  // folder, then link/note.md becomes real/note.md.
  auto resolved = canonical_path(dir.path().string() + "/link/./../link/note.md");
  ASSERT_TRUE(resolved) << describe(resolved.error());
  EXPECT_EQ(*resolved, dir / "real/note.md");
}

TEST(CanonicalPath, FailsWithTheSystemErrorForAMissingPath) {
  testing::TempDir dir;
  // The empty path also fails with ENOENT rather than resolving to the working folder.
  for (const auto& missing : {dir / "absent", dir / "absent/deeper", std::filesystem::path()}) {
    auto resolved = canonical_path(missing);
    ASSERT_FALSE(resolved) << missing;
    EXPECT_EQ(resolved.error().code, ENOENT) << missing;
  }
}

TEST(CanonicalPath, RefusesANulInsteadOfResolvingAShorterPath) {
  testing::TempDir dir;
  dir.write("note.md", "x");
  // The length spans the embedded NUL, so the bytes after it stay in the string; cut at the NUL,
  // the path would name the existing note.md.
  auto resolved = canonical_path(dir.path().string() + std::string("/note.md\0/../../etc", 20));
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().code, EINVAL);
}

TEST(PathContains, ComparesWholeComponents) {
  struct Case {
    const char* outer;
    const char* inner;
    bool contains;
  };
  // Trailing and doubled slashes are ignored, /a/bc is not under /a/b, case matters, relative and
  // absolute never match, and .. is not resolved.
  for (auto [outer, inner, contains] : std::initializer_list<Case>{
           {"/a/b", "/a/b", true},
           {"/a/b", "/a/b/c/d.md", true},
           {"/a/b/", "/a/b", true},
           {"/a//b", "/a/b/c", true},
           {"/", "/etc", true},
           {"/a/b", "/a/bc", false},
           {"/a/b", "/a/bc/d", false},
           {"/a/b", "/a", false},
           {"/a/b", "/A/b/c", false},
           {"/a/b", "a/b/c", false},
           {"a/b", "/a/b/c", false},
           {"/a/b", "/a/b/../c", false},
       }) {
    EXPECT_EQ(path_contains(outer, inner), contains) << outer << " ⊇ " << inner;
  }
}

}  // namespace
}  // namespace qvl::sys
