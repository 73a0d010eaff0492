/*
 * Tests DirectoryHandle through several calls. entries lists names with the kind of each entry
 * itself. open_beneath opens folders under a handle without passing through links. identity
 * compares folders regardless of the name used to reach them.
 */
#include "directory_handle.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

TEST(DirectoryHandle, ListsEntriesWithTheirOwnKind) {
  testing::TempDir dir;
  dir.write("note.md", "x");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "note.md", dir / "file-link");
  std::filesystem::create_directory_symlink(dir / "folder", dir / "folder-link");
  std::filesystem::create_symlink(dir / "absent", dir / "dangling");
  // A fifo stands for an entry that is neither a file, a folder nor a link.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  auto handle = DirectoryHandle::open(dir.path());
  ASSERT_TRUE(handle);
  // Listed twice: every listing starts from the top.
  for (int round = 0; round < 2; ++round) {
    auto entries = handle->entries();
    ASSERT_TRUE(entries);
    std::map<std::string, EntryKind> kinds;
    for (const auto& e : *entries) kinds[e.name] = e.kind;
    // Keyed by name so the check ignores listing order; exact map equality also shows that "." and
    // ".." are left out.
    EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{"note.md", EntryKind::regular},
                                                        {"folder", EntryKind::directory},
                                                        {"file-link", EntryKind::symlink},
                                                        {"folder-link", EntryKind::symlink},
                                                        {"dangling", EntryKind::symlink},
                                                        {"pipe", EntryKind::other}}));
  }
}

TEST(DirectoryHandle, OpensFoldersBelowWithoutLinksAndKnowsTheirIdentity) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a/b");
  std::filesystem::create_directory_symlink(dir / "a", dir / "link");
  auto root = DirectoryHandle::open(dir.path());
  ASSERT_TRUE(root);

  auto below = root->open_beneath("a/b");
  ASSERT_TRUE(below);
  // A link on the way or as the last component makes open_beneath fail.
  EXPECT_FALSE(root->open_beneath("link/b"));
  EXPECT_FALSE(root->open_beneath("link"));

  // The same folder reached by two names has one identity.
  auto direct = DirectoryHandle::open(dir / "a");
  auto through_link = DirectoryHandle::open(dir / "link");
  ASSERT_TRUE(direct && through_link);
  // Opening a through its link gives the same identity as opening it directly, while a/b has a
  // different one.
  EXPECT_EQ(*direct->identity(), *through_link->identity());
  EXPECT_NE(*direct->identity(), *below->identity());
}

}  // namespace
}  // namespace qvl::sys
