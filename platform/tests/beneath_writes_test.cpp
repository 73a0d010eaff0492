/*
 * Tests the functions that act on paths beneath a DirectoryHandle root. These make folders, write
 * files through a temporary name, create only-new files, report an entry's kind, rename without
 * replacing, and remove files, folders and trees. One test walks a single tree through these calls
 * in order, so each step sees the previous one's result. The other two place symlinks at a name or
 * on the way to it. They check that each call fails or removes only the link, and that nothing
 * outside the root changes.
 */
#include "beneath_writes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

namespace fs = std::filesystem;

// The permission bits of a name, 0 when nothing has it.
unsigned mode_or_zero(const fs::path& path) {
  struct stat st {};
  // lstat reports a link's own bits instead of its target's, and the 07777 mask drops the
  // file-type bits, so a regular file with st_mode 0100600 yields 0600.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(BeneathWrites, WritesRemovesAndMakesBelowTheRoot) {
  testing::TempDir dir;
  fs::create_directory(dir / "root");
  auto root = DirectoryHandle::open(dir / "root");
  ASSERT_TRUE(root);

  ASSERT_TRUE(make_folders_beneath(*root, "a/b", 0755));
  ASSERT_TRUE(make_folders_beneath(*root, "a/b", 0755));  // already there
  // The file is new, so it takes the last argument, 0600.
  ASSERT_TRUE(write_file_beneath(*root, "a/b/n.md", ".tmp-1", "one", 0644, 0600u));
  EXPECT_EQ(dir.read("root/a/b/n.md"), "one");
  EXPECT_EQ(mode_or_zero(dir / "root/a/b/n.md"), 0600u);
  // A replaced file keeps its own mode, whatever is asked for a new one.
  ASSERT_TRUE(write_file_beneath(*root, "a/b/n.md", ".tmp-2", "two", 0644, 0644u));
  EXPECT_EQ(dir.read("root/a/b/n.md"), "two");
  EXPECT_EQ(mode_or_zero(dir / "root/a/b/n.md"), 0600u);

  auto kind = entry_kind_beneath(*root, "a/b/n.md");
  // The outer result says the lookup worked; the inner optional says whether something is there.
  ASSERT_TRUE(kind && *kind);
  EXPECT_EQ(**kind, EntryKind::regular);
  // Each of these counts as nothing there rather than an error: a missing file, a name below a
  // regular file, and a 300-byte component, longer than the 255 bytes Linux filesystems usually
  // allow.
  for (const std::string& absent : std::vector<std::string>{"a/none.md", "a/b/n.md/x", std::string(300, 'x')}) {
    auto none = entry_kind_beneath(*root, absent);
    ASSERT_TRUE(none) << absent;
    EXPECT_FALSE(*none) << absent;
  }

  ASSERT_TRUE(rename_beneath_no_replace(*root, "a/b/n.md", "a/m.md"));
  ASSERT_TRUE(write_file_beneath(*root, "a/b/n.md", ".tmp-3", "three", 0644));
  // n.md exists again from the previous step, so renaming onto it fails with EEXIST and both files
  // stay.
  auto taken = rename_beneath_no_replace(*root, "a/m.md", "a/b/n.md");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, EEXIST);

  // b still holds n.md, so removing it as a folder fails; removing it as a file fails with EISDIR.
  EXPECT_EQ(remove_folder_beneath(*root, "a/b").error().code, ENOTEMPTY);
  EXPECT_EQ(remove_file_beneath(*root, "a/b").error().code, EISDIR);
  ASSERT_TRUE(remove_file_beneath(*root, "a/b/n.md"));
  ASSERT_TRUE(remove_file_beneath(*root, "a/b/n.md"));  // nothing there
  ASSERT_TRUE(remove_folder_beneath(*root, "a/b"));
  EXPECT_EQ(mode_or_zero(dir / "root/a/b"), 0u);
  // The only entry left in a is m.md, the file renamed out of b earlier.
  EXPECT_EQ(fs::directory_iterator(dir / "root/a")->path().filename(), "m.md");
}

// A link anywhere on the way, or at the name, makes every step fail and nothing outside
// the root changes.
TEST(BeneathWrites, NeverFollowsALink) {
  testing::TempDir dir;
  fs::create_directories(dir / "root/real");
  dir.write("outside/x.md", "outside");
  fs::create_directory(dir / "outside/sub");
  // out is a link to a folder outside the root, and link.md is a link to a file outside it.
  fs::create_directory_symlink(dir / "outside", dir / "root/out");
  fs::create_symlink(dir / "outside/x.md", dir / "root/real/link.md");
  auto root = DirectoryHandle::open(dir / "root");
  ASSERT_TRUE(root);

  // Each step is named for the failure message and only runs when the loop below calls it.
  const std::vector<std::pair<std::string, std::function<SysResult<void>()>>> steps{
      {"write through", [&] { return write_file_beneath(*root, "out/x.md", ".tmp", "in", 0644); }},
      {"write new through", [&] { return write_file_beneath(*root, "out/new.md", ".tmp", "in", 0644); }},
      {"write at a link", [&] { return write_file_beneath(*root, "real/link.md", ".tmp", "in", 0644); }},
      {"remove through", [&] { return remove_file_beneath(*root, "out/x.md"); }},
      {"remove folder through", [&] { return remove_folder_beneath(*root, "out/sub"); }},
      {"make folder through", [&] { return make_folders_beneath(*root, "out/new", 0755); }},
      {"rename out", [&] { return rename_beneath_no_replace(*root, "real/link.md", "out/moved.md"); }},
      {"rename in", [&] { return rename_beneath_no_replace(*root, "out/x.md", "real/x.md"); }},
  };
  // Every step must fail, whether the link is on the way (out/...) or at the name itself
  // (real/link.md).
  for (const auto& [name, step] : steps) EXPECT_FALSE(step()) << name;
  EXPECT_EQ(dir.read("outside/x.md"), "outside");
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(dir / "outside")) outside.push_back(entry.path().filename());
  std::sort(outside.begin(), outside.end());
  // outside still holds just sub and x.md: no new.md, moved.md or new folder appeared, and sub was
  // not removed.
  EXPECT_EQ(outside, (std::vector<std::string>{"sub", "x.md"}));
  EXPECT_TRUE(fs::is_symlink(dir / "root/real/link.md"));
}

TEST(BeneathWrites, CreatesOnlyNewFilesAndRemovesTreesWithoutFollowingLinks) {
  testing::TempDir dir;
  fs::create_directories(dir / "root/a");
  dir.write("outside/keep.md", "keep");
  auto root = DirectoryHandle::open(dir / "root");
  ASSERT_TRUE(root);

  // A second call on the same name fails with EEXIST and the first content stays.
  ASSERT_TRUE(create_file_beneath(*root, "a/n.md", "new", 0644));
  EXPECT_EQ(dir.read("root/a/n.md"), "new");
  auto again = create_file_beneath(*root, "a/n.md", "other", 0644);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, EEXIST);
  EXPECT_EQ(dir.read("root/a/n.md"), "new");
  fs::create_symlink(dir / "outside/keep.md", dir / "root/a/link.md");
  // A link at the name also fails, and the file it points to keeps its content.
  auto through = create_file_beneath(*root, "a/link.md", "x", 0644);
  ASSERT_FALSE(through);
  EXPECT_EQ(dir.read("outside/keep.md"), "keep");

  // A tree with a link to an outside folder inside it: the link goes, the folder stays.
  dir.write("root/a/deep/er/img.png", "png");
  fs::create_directory_symlink(dir / "outside", dir / "root/a/deep/out");
  ASSERT_TRUE(remove_tree_beneath(*root, "a"));
  // symlink_status is used so that even a leftover dangling link named a would count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "root/a")));
  EXPECT_EQ(dir.read("outside/keep.md"), "keep");
  EXPECT_TRUE(remove_tree_beneath(*root, "a"));  // nothing there

  // A link named as the tree is removed itself.
  fs::create_directory_symlink(dir / "outside", dir / "root/l");
  ASSERT_TRUE(remove_tree_beneath(*root, "l"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "root/l")));
  EXPECT_EQ(dir.read("outside/keep.md"), "keep");
}

}  // namespace
}  // namespace qvl::sys
