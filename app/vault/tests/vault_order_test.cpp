/*
 * Tests the vault order file. save_vault_order writes .quorvel-order.json with sorted keys,
 * two-space indent, no trailing newline and mode 0644, through a commit step that either replaces
 * the file whole or leaves the old one. load_vault_order reads any damaged, misplaced or linked
 * file as an empty order. Saving refuses a linked order file, a missing vault, and a vault whose
 * operation lock is held.
 */
#include "vault/vault_order.h"

#include <gtest/gtest.h>

#include "base/fault_codes.h"
#include "faulty_commit_files.h"
#include "file_facts.h"
#include "vault/operation_lock.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

TEST(VaultOrderFile, SavesSortedExactBytesAtomicallyAndLoadsAnyDamageAsEmpty) {
  testing::TempDir dir;
  fs::path vault = dir / "vault";
  fs::create_directory(vault);
  std::optional<fs::path> config = dir / "config";
  const fs::path file = vault / ".quorvel-order.json";

  // With no order file yet, the loaded order is empty.
  EXPECT_TRUE(load_vault_order(vault.native()).empty());
  ASSERT_TRUE(save_vault_order(config, vault.native(), {}));
  EXPECT_EQ(dir.read("vault/.quorvel-order.json"), "{\n  \"order\": {}\n}");

  // Keys are given out of order and written sorted: "" first, then "a", then "z". The order inside
  // each list is kept, and an empty list is kept as [].
  OrderMap order{{"z", {"b.md", "a.md"}}, {"", {"z", "甲.md"}}, {"a", {}}};
  ASSERT_TRUE(save_vault_order(config, vault.native(), order));
  EXPECT_EQ(dir.read("vault/.quorvel-order.json"),
            "{\n  \"order\": {\n    \"\": [\n      \"z\",\n      \"甲.md\"\n    ],\n    \"a\": [],\n"
            "    \"z\": [\n      \"b.md\",\n      \"a.md\"\n    ]\n  }\n}");
  EXPECT_EQ(load_vault_order(vault.native()), order);
  // The file is written with mode 0644.
  EXPECT_EQ(testing::mode_of(file), 0644u);

  // An extra member is read past and not written back.
  dir.write("vault/.quorvel-order.json", R"({"order":{"":["a.md"]},"extra":true})");
  auto loaded = load_vault_order(vault.native());
  EXPECT_EQ(loaded, (OrderMap{{"", {"a.md"}}}));
  ASSERT_TRUE(save_vault_order(config, vault.native(), loaded));
  EXPECT_EQ(dir.read("vault/.quorvel-order.json"), "{\n  \"order\": {\n    \"\": [\n      \"a.md\"\n    ]\n  }\n}");

  // A failed write leaves the old file whole, never a cut one that would read as no order.
  testing::FaultyCommitFiles failing(
      [](std::size_t) -> core::Result<void> { return core::fail(kIoError, "No space left on device"); });
  // The injected commit fails, so the save reports the prefixed system text.
  auto failed = save_vault_order(config, vault.native(), {{"", {"b.md"}}}, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(core::fault_to_string(failed.error()), "保存排序失败: No space left on device");
  // The old order still loads whole after the failed save.
  EXPECT_EQ(load_vault_order(vault.native()), loaded);
  // No temporary file is left beside the order file.
  EXPECT_EQ(testing::names_in(vault), std::vector<std::string>{".quorvel-order.json"});

  // Cut JSON, a lone non-JSON byte, a missing "order" member and an "order" of the wrong type all
  // load as empty.
  for (std::string damaged : {"{\"order\":{\"\":[\"a.md\"]", "\xFF", "{}", R"({"order":5})"}) {
    dir.write("vault/.quorvel-order.json", damaged);
    EXPECT_TRUE(load_vault_order(vault.native()).empty()) << damaged;
  }
  fs::remove(file);
  // A folder in the file's place also loads as empty.
  fs::create_directory(file);
  EXPECT_TRUE(load_vault_order(vault.native()).empty());
  fs::remove(file);
  dir.write("elsewhere.json", R"({"order":{"":["x.md"]}})");
  fs::create_symlink(dir / "elsewhere.json", file);
  EXPECT_TRUE(load_vault_order(vault.native()).empty());
  // Through a link, loading gives nothing and saving is refused, so the linked file keeps its
  // bytes.
  EXPECT_FALSE(save_vault_order(config, vault.native(), {}));
  EXPECT_EQ(dir.read("elsewhere.json"), R"({"order":{"":["x.md"]}})");
  // Nor is a link to a note of the vault: the note keeps its text.
  fs::remove(file);
  dir.write("vault/note.md", "正文");
  fs::create_symlink(vault / "note.md", file);
  EXPECT_FALSE(save_vault_order(config, vault.native(), {}));
  EXPECT_EQ(dir.read("vault/note.md"), "正文");

  // A missing vault is refused even with no configuration folder given.
  EXPECT_EQ(core::fault_to_string(save_vault_order(std::nullopt, (dir / "gone").native(), {}).error()), "笔记目录不存在: " + (dir / "gone").native());
  {
    // The lock is held only within this block and released when it ends.
    auto held = lock_vault_operation(config, vault.native());
    ASSERT_TRUE(held && held->has_value());
    EXPECT_EQ(core::fault_to_string(save_vault_order(config, vault.native(), {}).error()), "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试");
  }
}

}  // namespace
}  // namespace qvl::app
