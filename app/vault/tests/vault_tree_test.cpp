/*
 * Tests list_vault_files and list_vault_tree. Both list notes and category folders by
 * vault-relative path in byte order. The expected lists skip files that are not .md, any case of
 * ".md" counting, along with hidden folders, "assets" folders, links that loop back or lead out,
 * and dangling links. The folder link "linked" is expected among the folders with its subfolder,
 * but its notes are not listed a second time. Listing fails as a whole when any folder cannot be
 * read.
 */
#include "vault/vault_tree.h"

#include <gtest/gtest.h>

#include "as_unprivileged_user.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

// Collects the relative paths of the listed notes, in the order given.
std::vector<std::string> relatives(const VaultFileList& list) {
  std::vector<std::string> out;
  for (const NoteEntry& entry : list.files) out.push_back(entry.relative);
  return out;
}

TEST(VaultTree, ListsNotesAndCategoriesInByteOrderWithoutLoopsOrEscapes) {
  testing::TempDir dir;
  for (const char* note : {"B.md", "a.md", "c/x.md", "NOTE.MD", "t.txt", ".git/h.md", "cat/assets/i.md",
                           "a-b/n.md", "a/b/n.md", "real/deep/d.md"}) {
    dir.write(std::string("v/") + note, "x");
  }
  dir.write("outside/o.md", "o");
  fs::path v = dir / "v";
  fs::create_directory_symlink(v / "c", v / "c/loop");      // leads back to its own folder
  fs::create_directory_symlink(v, v / "real/deep/up");      // leads back to the vault
  fs::create_directory_symlink(v / "real", v / "linked");   // a category reached by a link
  fs::create_directory_symlink(dir / "outside", v / "out");  // leads out of the vault
  fs::create_directory_symlink(dir / "nowhere", v / "dangling");

  // Byte order puts upper case before lower case, and "a-b", "a.md", "a/b" in that order because
  // '-' < '.' < '/'.
  const std::vector<std::string> notes = {"B.md", "NOTE.MD", "a-b/n.md", "a.md", "a/b/n.md", "c/x.md",
                                          "real/deep/d.md"};
  const std::vector<std::string> folders = {"a", "a-b", "a/b", "c", "cat", "linked", "linked/deep", "real",
                                            "real/deep"};
  // Each spelling resolves to the same vault, so the results match and the paths use the plain
  // vault path.
  for (std::string spelling : {v.native(), v.native() + "/", v.native() + "/./c/.."}) {
    auto list = list_vault_files(spelling);
    ASSERT_TRUE(list) << spelling << ": " << core::fault_to_string(list.error());
    EXPECT_EQ(relatives(*list), notes) << spelling;
    EXPECT_EQ(list->folders, folders) << spelling;
    EXPECT_EQ(list->files.front().path, (v / "B.md").native());
  }
  // Through a link to the vault, note paths are still given under the real vault path.
  fs::create_directory_symlink(v, dir / "vault-link");
  auto through_link = list_vault_files((dir / "vault-link").native());
  ASSERT_TRUE(through_link);
  EXPECT_EQ(through_link->files.front().path, (v / "B.md").native());
  EXPECT_EQ(through_link->folders, folders);

  auto json = vault_file_list_to_json(*list_vault_files(v.native()));
  EXPECT_EQ(json["files"][0].dump(), R"({"path":")" + (v / "B.md").native() + R"(","relative":"B.md"})");
  // The JSON puts "files" before "folders".
  EXPECT_EQ(json.begin().key(), "files");
}

TEST(VaultTree, OnlyTheInboxAndAMissingVault) {
  testing::TempDir dir;
  dir.write("v/inbox.md", "# 收件箱\n\n");
  auto list = list_vault_files((dir / "v").native());
  ASSERT_TRUE(list);
  EXPECT_EQ(relatives(*list), std::vector<std::string>{"inbox.md"});
  EXPECT_TRUE(list->folders.empty());
  // A missing vault and a file given as the vault get the same refusal.
  EXPECT_EQ(core::fault_to_string(list_vault_files((dir / "gone").native()).error()), "笔记目录不存在: " + (dir / "gone").native());
  EXPECT_EQ(core::fault_to_string(list_vault_files((dir / "v/inbox.md").native()).error()),
            "笔记目录不存在: " + (dir / "v/inbox.md").native());
}

TEST(VaultTree, AFolderThatCannotBeListedFailsTheWholeListing) {
  testing::TempDir dir;
  dir.write("v/a.md", "x");
  fs::create_directories(dir / "v/locked/inner");
  // No permission bits, so the folder cannot be listed.
  fs::permissions(dir / "v/locked", fs::perms::none);
  // Root reads every folder: the listings run as a user the bits bind.
  bool refused = testing::as_unprivileged_user(dir.path(), [&] {
    auto list = list_vault_files((dir / "v").native());
    // list_vault_files adds an IO_ERROR prefix, while list_vault_tree below uses its own prefix.
    bool listing_refused = !list && core::fault_to_string(list.error()) == "IO_ERROR: Permission denied (os error 13)";
    EXPECT_TRUE(listing_refused);
    std::vector<std::string> folders;
    auto root = core::canonical_vault(dir / "v");
    if (!root) return false;
    // list_vault_tree fills folders as it walks, starting from the resolved vault root.
    auto tree = list_vault_tree(root->path(), *root, folders);
    bool tree_refused = !tree && core::fault_to_string(tree.error()) == "读取目录失败: Permission denied (os error 13)";
    EXPECT_TRUE(tree_refused);
    return listing_refused && tree_refused;
  });
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace qvl::app
