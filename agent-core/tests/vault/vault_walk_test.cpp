/*
 * Tests the vault walk. It checks which single names the walk skips and which names count as
 * notes. It checks that listing a canonical vault gives relative note paths in byte order, leaving
 * out skipped names, links, a pipe and files that are not notes. It checks that walk_vault_dir
 * records each folder it enters in a VisitedFolders set and never enters one twice. It checks that
 * an unreadable folder, or a vault folder that no longer exists, turns the whole listing into an
 * IO_ERROR fault carrying the system message.
 */
#include "vault/vault_walk.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "as_unprivileged_user.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

TEST(VaultWalk, SkippedNames) {
  // Skipping is exact and case-sensitive: "assets" is skipped, but "Assets", "assets.md" and
  // "dist2" are not. A name holding a backslash or a colon is skipped even when it ends in ".md".
  for (std::string_view name : {".git", ".hidden.md", ".", "dist", "assets", "node_modules", "src-app",
                                "a\\b.md", "c:d.md", "\xFF.md", "\xE4\xB8.md"}) {
    EXPECT_TRUE(is_skipped_vault_name(name)) << name;
  }
  for (std::string_view name : {"Assets", "assets.md", "dist2", "src", "笔记.md", "a.b.md"}) {
    EXPECT_FALSE(is_skipped_vault_name(name)) << name;
  }
  // The extension check ignores case but needs a dot before "md": "amd" and a bare "md" fail, and
  // so does a longer extension such as ".mdx".
  for (std::string_view name : {"a.md", "b.MD", "c.Md", "笔记.md"}) EXPECT_TRUE(has_note_extension(name)) << name;
  for (std::string_view name : {"a.txt", "a.mdx", "md", "a.m", "amd"}) EXPECT_FALSE(has_note_extension(name)) << name;
}

TEST(VaultWalk, ListsNotesInByteOrderWithTheSkips) {
  testing::TempDir dir;
  for (const char* note : {"Zeta.md", "alpha.md", "Beta.MD", "assets.md", "notes/b.md", "notes/deep/c.md",
                           "folder.md/inner.md", "sub/keep.md", "笔记/中文.md"}) {
    dir.write(note, "# x\n");
  }
  dir.write("bad.md", "\xFF\xFE not UTF-8");  // its bytes are not the walk's business
  for (const char* skipped : {".hidden/x.md", ".dot.md", "assets/img.md", "dist/d.md", "node_modules/m.md",
                              "src-app/s.md", "sub/assets/y.md", "readme.txt", "x.mdx", "a\\b.md", "c:d.md",
                              "\xFF\xFE.md"}) {
    dir.write(skipped, "# skipped\n");
  }
  // None of these links, the dangling link or the pipe appears in the expected list. So a cycle
  // back to the root, or a second way into "notes", adds no path and each note is listed once.
  std::filesystem::create_directory_symlink(dir.path(), dir / "notes/loop");      // a cycle
  std::filesystem::create_directory_symlink(dir / "notes", dir / "notes-link");   // a second way in
  std::filesystem::create_symlink(dir / "alpha.md", dir / "linked.md");
  std::filesystem::create_symlink(dir / "absent.md", dir / "dangling.md");
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);

  auto vault = canonical_vault(dir.path());
  ASSERT_TRUE(vault);
  auto notes = list_vault_notes(*vault);
  ASSERT_TRUE(notes) << notes.error().message;
  // Byte order puts upper-case ASCII before lower-case, so "Beta.MD" and "Zeta.md" come before
  // "alpha.md", and the non-ASCII folder sorts last. "folder.md/inner.md" shows that a folder
  // named like a note is still entered. The missing "sub/assets/y.md" shows that skipping applies
  // at any depth.
  EXPECT_EQ(*notes, (std::vector<std::string>{"Beta.MD", "Zeta.md", "alpha.md", "assets.md", "bad.md",
                                              "folder.md/inner.md", "notes/b.md", "notes/deep/c.md",
                                              "sub/keep.md", "笔记/中文.md"}));
}

TEST(VaultWalk, VisitsEachFolderOnceAndAddsBelowTheGivenFolder) {
  testing::TempDir dir;
  dir.write("a/x.md", "");
  dir.write("a/b/y.md", "");
  dir.write("top.md", "");
  auto root = sys::DirectoryHandle::open(dir.path());
  ASSERT_TRUE(root);

  std::vector<std::string> notes;
  VisitedFolders visited;
  ASSERT_TRUE(walk_vault_dir(*root, "a", notes, visited));
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{"a/b/y.md", "a/x.md"}));
  // The walk entered two folders, "a" and "a/b". The second walk below finds both in `visited` and
  // adds nothing.
  EXPECT_EQ(visited.size(), 2u);

  // Folders already visited are not walked again.
  ASSERT_TRUE(walk_vault_dir(*root, "a", notes, visited));
  EXPECT_EQ(notes.size(), 2u);
}

TEST(VaultWalk, AFolderThatCannotBeListedFailsTheListing) {
  testing::TempDir dir;
  dir.write("open/x.md", "");
  dir.write("locked/y.md", "");
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
  // The root is made 0755 so the unprivileged user can enter it and reach "locked", whose mode 0
  // makes listing it fail with EACCES.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  auto vault = canonical_vault(dir.path());
  ASSERT_TRUE(vault);
  auto check = [&]() -> bool {
    auto notes = list_vault_notes(*vault);
    return !notes && notes.error() == new_fault("IO_ERROR", "Permission denied (os error 13)");
  };
  // Permissions do not stop root: the walk runs as a user they bind.
  EXPECT_TRUE(testing::as_unprivileged_user(dir.path(), check));
}

TEST(VaultWalk, AVaultThatIsGoneIsAnIoError) {
  // The TempDir is destroyed when the lambda returns, so the canonical path it gives names a
  // folder that no longer exists.
  auto vault = [] {
    testing::TempDir dir;
    return canonical_vault(dir.path());
  }();
  ASSERT_TRUE(vault);
  auto notes = list_vault_notes(*vault);
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error(), new_fault("IO_ERROR", "No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace qvl::core
