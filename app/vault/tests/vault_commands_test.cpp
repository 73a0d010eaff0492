/*
 * Drives the vault commands the way the page does: each call names a command in the registry,
 * passes a JSON object of argument keys, and compares the whole reply, either success JSON or
 * failure text. Registration takes no configuration folder, so these calls take no operation lock.
 * The first test covers reading and writing files, path resolution, the inbox and listing. The
 * second runs one chain of folder and note changes in which each step works on the result of the
 * step before, then saves and loads the order.
 */
#include "vault/vault_commands.h"

#include <gtest/gtest.h>

#include "page_command_call.h"
#include "temp_dir.h"
#include "temp_trash_home.h"

namespace qvl::app {
namespace {

using core::Json;

TEST(VaultCommands, ThePageReachesEachBodyWithItsArgumentKeys) {
  CommandRegistry registry;
  // A nullopt configuration folder means the commands run without taking the operation lock.
  ASSERT_TRUE(register_vault_commands(registry, std::nullopt, CacheFolder::of_user(), system_wall_clock()));
  testing::TempDir dir;
  std::string v = (dir / "v").native();
  std::filesystem::create_directory(v);
  std::string note = v + "/笔记.md";

  // The write's success JSON is the file's revision; the snapshot below must carry that same
  // value.
  CommandReply saved = call_page_command(registry, "write_file", {{"path", note}, {"content", "é"}, {"vaultPath", v}});
  ASSERT_TRUE(saved.ok) << saved.json;
  CommandReply snapshot = call_page_command(registry, "read_file_snapshot", {{"path", note}, {"vaultPath", v}});
  EXPECT_EQ(snapshot, success_reply(R"({"content":"é","revision":)" + saved.json + "}"));
  // "é" is stored as the two UTF-8 bytes 0xC3 0xA9, so the binary read returns [195,169].
  EXPECT_EQ(call_page_command(registry, "read_binary_file", {{"path", note}}), success_reply("[195,169]"));
  EXPECT_EQ(call_page_command(registry, "read_file", {{"path", note}}), success_reply("\"é\""));
  // The trailing slash is dropped from the resolved vault path.
  EXPECT_EQ(call_page_command(registry, "resolve_vault_path", {{"vaultPath", v + "/"}}), success_reply("\"" + v + "\""));
  // This creates inbox.md, which is why the listing below includes it.
  EXPECT_EQ(call_page_command(registry, "ensure_inbox", {{"vaultPath", v}}), success_reply("\"" + v + "/inbox.md\""));
  // Files come sorted by their bytes: "inbox.md" (ASCII) comes before "笔记.md" (multi-byte UTF-8),
  // and an empty folder list is still sent.
  EXPECT_EQ(call_page_command(registry, "list_vault_files", {{"vaultPath", v}}),
            success_reply(R"({"files":[{"path":")" + v + R"(/inbox.md","relative":"inbox.md"},{"path":")" + note +
                          R"(","relative":"笔记.md"}],"folders":[]})"));
  // A relative target is refused before anything is written.
  EXPECT_EQ(call_page_command(registry, "write_file", {{"path", "x"}, {"content", "x"}, {"vaultPath", v}}),
            failure_reply("目标路径必须是绝对路径"));
  // A missing file gives a failure that names its full path.
  EXPECT_EQ(call_page_command(registry, "read_file", {{"path", v + "/gone.md"}}), failure_reply("文件不存在: " + v + "/gone.md"));
}

TEST(VaultCommands, NoteCategoryAndOrderCommandsReachTheirBodies) {
  CommandRegistry registry;
  ASSERT_TRUE(register_vault_commands(registry, std::nullopt, CacheFolder::of_user(), system_wall_clock()));
  testing::TempDir dir;
  std::string v = (dir / "v").native();
  std::filesystem::create_directory(v);
  // Path replies are JSON strings, so the expected paths are wrapped in quotes.
  auto quoted = [](const std::string& text) { return "\"" + text + "\""; };

  EXPECT_EQ(call_page_command(registry, "create_folder", {{"vaultPath", v}, {"relativePath", "cat"}}), success_reply(quoted(v + "/cat")));
  EXPECT_EQ(call_page_command(registry, "create_folder", {{"vaultPath", v}, {"relativePath", "old"}}), success_reply(quoted(v + "/old")));
  EXPECT_EQ(call_page_command(registry, "create_note", {{"vaultPath", v}, {"relativePath", "a.md"}}), success_reply(quoted(v + "/a.md")));
  EXPECT_EQ(call_page_command(registry, "rename_note", {{"vaultPath", v}, {"filePath", v + "/a.md"}, {"newName", "b.md"}}),
            success_reply(quoted(v + "/b.md")));
  EXPECT_EQ(call_page_command(registry, "move_note", {{"vaultPath", v}, {"filePath", v + "/b.md"}, {"targetFolderRelative", "cat"}}),
            success_reply(quoted(v + "/cat/b.md")));
  // Moving "cat" under "old" keeps its name, giving old/cat.
  EXPECT_EQ(call_page_command(registry, "move_folder", {{"vaultPath", v}, {"folderRelative", "cat"}, {"targetParentRelative", "old"}}),
            success_reply(quoted(v + "/old/cat")));
  EXPECT_EQ(call_page_command(registry, "rename_folder", {{"vaultPath", v}, {"folderRelative", "old/cat"}, {"newName", "新"}}),
            success_reply(quoted(v + "/old/新")));
  // After the rename above, old/cat no longer exists, so the same rename now fails.
  EXPECT_EQ(call_page_command(registry, "rename_folder", {{"vaultPath", v}, {"folderRelative", "old/cat"}, {"newName", "x"}}),
            failure_reply("分类不存在"));
  // The note's path follows both the move and the rename. temp_trash_home.h is included so any
  // delete that goes to the desktop trash lands in a temporary folder.
  EXPECT_EQ(call_page_command(registry, "delete_note", {{"vaultPath", v}, {"filePath", v + "/old/新/b.md"}}), success_reply("null"));
  // "old" still holds the renamed category, and deleting it succeeds anyway.
  EXPECT_EQ(call_page_command(registry, "delete_folder", {{"vaultPath", v}, {"folderRelative", "old"}}), success_reply("null"));
  // The key "" stands for the vault root. The names are saved as given, even though a.md was
  // renamed away earlier.
  EXPECT_EQ(call_page_command(registry, "save_vault_order", {{"vaultPath", v}, {"order", {{"", {"b.md", "a.md"}}}}}),
            success_reply("null"));
  EXPECT_EQ(call_page_command(registry, "load_vault_order", {{"vaultPath", v}}), success_reply(R"({"":["b.md","a.md"]})"));
  // "." names the vault root itself, which is refused.
  EXPECT_EQ(call_page_command(registry, "delete_folder", {{"vaultPath", v}, {"folderRelative", "."}}), failure_reply("不能删除根目录"));
}

}  // namespace
}  // namespace qvl::app
