/*
 * Tests ensure_inbox, ensure_default_vault and resolve_vault_path. ensure_inbox writes a starting
 * heading only when nothing exists at inbox.md. It returns the path without touching an existing
 * file or even a folder of that name. While the operation lock is held, it refuses and creates
 * nothing. ensure_default_vault finds the Documents folder through the user-dirs file under
 * XDG_CONFIG_HOME, makes a Quorvel folder there, and can be called again with the same result.
 */
#include "vault/vault_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "vault/operation_lock.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

TEST(VaultFolders, InboxIsMadeOnceUnderTheLock) {
  testing::TempDir dir;
  std::optional<fs::path> config = dir / "config";
  fs::path v = dir / "v";
  fs::create_directory(v);

  auto made = ensure_inbox(config, v.native());
  ASSERT_TRUE(made) << core::fault_to_string(made.error());
  EXPECT_EQ(*made, (v / "inbox.md").native());
  EXPECT_EQ(dir.read("v/inbox.md"), "# 收件箱\n\n");

  dir.write("v/inbox.md", "mine");
  // The second call returns the same path and leaves the user's text alone.
  EXPECT_EQ(ensure_inbox(config, v.native()).value(), (v / "inbox.md").native());
  EXPECT_EQ(dir.read("v/inbox.md"), "mine");

  fs::create_directories(dir / "w/inbox.md");
  // A folder named inbox.md is accepted and returned as the inbox path.
  EXPECT_EQ(ensure_inbox(config, (dir / "w").native()).value(), (dir / "w/inbox.md").native());

  fs::create_directory(dir / "x");
  // The lock is held in this process, so ensure_inbox's own attempt to lock is refused.
  auto held = lock_vault_operation(config, (dir / "x").native());
  ASSERT_TRUE(held && held->has_value());
  EXPECT_EQ(core::fault_to_string(ensure_inbox(config, (dir / "x").native()).error()), "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试");
  EXPECT_FALSE(fs::exists(dir / "x/inbox.md"));
}

TEST(VaultFolders, DefaultVaultInTheDocumentsFolderAndResolvedVaults) {
  testing::TempDir dir;
  // getenv may return null, so an unset HOME is saved as empty text.
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  // $HOME in the file expands to the temporary home set above, so the documents folder is dir/文档.
  dir.write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
  auto first = ensure_default_vault();
  auto second = ensure_default_vault();
  ::setenv("HOME", old_home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(first) << core::fault_to_string(first.error());
  EXPECT_EQ(*first, (dir / "文档/Quorvel").native());
  EXPECT_EQ(second.value(), *first);
  EXPECT_TRUE(fs::is_directory(*first));
  // Making the default vault does not make an inbox.
  EXPECT_FALSE(fs::exists(dir / "文档/Quorvel/inbox.md"));

  fs::create_directory_symlink(dir / "文档/Quorvel", dir / "link");
  // Both the link and the trailing slash resolve to the real vault path.
  EXPECT_EQ(resolve_vault_path((dir / "link/").native()).value(), *first);
  dir.write("file.md", "x");
  EXPECT_EQ(core::fault_to_string(resolve_vault_path((dir / "file.md").native()).error()), "笔记目录不存在: " + (dir / "file.md").native());
}

}  // namespace
}  // namespace qvl::app
