/*
 * Tests save_current_note, which writes an editor's text to a note only under several conditions.
 * The note's current content must match the revision the editor read. The grant generation and
 * vault path must match the stored access, and write access must be granted. A refused save leaves
 * both the file and the history folder untouched. A successful one answers the new revision and
 * leaves a committed save_current_note record that restore_operation can undo.
 */
#include "tools/save_current_note.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vault/access.h"
#include "plans/note_revision.h"
#include "plans/operation_history.h"
#include "tools/operation_tools.h"
#include "plans/plan.h"
#include "plan_vault_fixture.h"
#include "base/sha256.h"
#include "vault/vault_lock.h"

namespace qvl::core {
namespace {

using qvl::testing::PlanVault;

// Counts records as the .json files in the vault's history folder; a folder not yet created means
// none.
std::size_t record_count(const PlanVault& v) {
  auto folder = history_dir(v.config(), v.vault());
  if (!std::filesystem::exists(folder)) return 0;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    count += entry.path().extension() == ".json";
  }
  return count;
}

Result<std::string> save(const PlanVault& v, std::string_view content, std::string_view revision,
                         std::string_view path = "a.md") {
  // Passes the fixture's current generation and vault path, so only the arguments a test changes
  // can cause a refusal.
  return save_current_note(v.config(), v.access.generation, v.vault().path(), path, content, revision);
}

TEST(SaveCurrentNote, StaleDiskIsRefusedAndTheFileUntouched) {
  PlanVault v;
  v.write("a.md", "旧\n");
  std::string read_revision = v.revision("a.md");
  v.write("a.md", "别的程序写的\n");

  auto refused = save(v, "编辑器\n", read_revision);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "VERSION_CONFLICT");
  EXPECT_EQ(refused.error().message, kDiskChangedMessage);
  EXPECT_EQ(v.read("a.md"), "别的程序写的\n");
  EXPECT_EQ(record_count(v), 0u);

  // Once the other program puts the exact text back, the same save goes through.
  v.write("a.md", "旧\n");
  // Only the content is compared, so the revision taken before the other program's write matches
  // again once the text is the same.
  auto saved = save(v, "编辑器\n", read_revision);
  ASSERT_TRUE(saved) << fault_to_string(saved.error());
  EXPECT_EQ(v.read("a.md"), "编辑器\n");
  EXPECT_EQ(*saved, note_revision(v.vault().path(), "a.md", "编辑器\n"));
}

TEST(SaveCurrentNote, MissingRevisionAndOtherRefusals) {
  PlanVault v;
  v.write("a.md", "旧\n");
  std::string revision = v.revision("a.md");
  // An empty revision and one without a colon have no content half to compare, and get their own
  // message.
  for (std::string bad : {"", "no-colon"}) {
    auto refused = save(v, "新\n", bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().code, "VERSION_CONFLICT");
    EXPECT_EQ(refused.error().message, kMissingEditorRevisionMessage);
  }
  // A generation or a vault path other than the stored grant's is refused with the same message.
  auto other_generation = save_current_note(v.config(), "other", v.vault().path(), "a.md", "新\n", revision);
  ASSERT_FALSE(other_generation);
  EXPECT_EQ(other_generation.error().message, kSaveGrantChangedMessage);
  auto other_vault =
      save_current_note(v.config(), v.access.generation, v.root() / "elsewhere", "a.md", "新\n", revision);
  ASSERT_FALSE(other_vault);
  EXPECT_EQ(other_vault.error().message, kSaveGrantChangedMessage);

  // A missing note fails with IO_ERROR, and the save does not create it.
  auto missing = save(v, "新\n", revision, "nope.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "IO_ERROR");
  EXPECT_FALSE(std::filesystem::exists(v.vault().path() / "nope.md"));

  {
    // While the operation lock is held, a save answers APP_BUSY; the lock is released at the end
    // of this block.
    auto held = acquire_vault_lock(v.config(), v.vault(), LockKey::kOperation);
    ASSERT_TRUE(held);
    auto busy = save(v, "新\n", revision);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code, "APP_BUSY");
  }

  Access read_only = v.access;
  read_only.write = false;
  auto stored = save_access(v.config(), read_only);
  ASSERT_TRUE(stored);
  // Saving the grant without write gives a new generation; passing it means the refusal comes from
  // the missing permission, not from a changed grant.
  auto no_write = save_current_note(v.config(), stored->generation, v.vault().path(), "a.md", "新\n", revision);
  ASSERT_FALSE(no_write);
  EXPECT_EQ(no_write.error().code, "PERMISSION_DENIED");
  EXPECT_EQ(no_write.error().message, "此操作尚未授权，请在 AI 工具接入设置中开启");

  EXPECT_EQ(v.read("a.md"), "旧\n");
  EXPECT_EQ(record_count(v), 0u);
}

// Only the content half of the revision counts; an emptied note is a text like any other;
// the save leaves a record that restore_operation undoes.
TEST(SaveCurrentNote, EmptiesANoteAndCanBeRestored) {
  PlanVault v;
  v.write("a.md", "同样的文字\n");
  v.write("b.md", "同样的文字\n");
  // b.md holds the same text as a.md, so its revision's content half matches a.md's and the save
  // goes through even though the path half differs.
  auto saved = save(v, "", v.revision("b.md"));
  ASSERT_TRUE(saved) << fault_to_string(saved.error());
  EXPECT_EQ(v.read("a.md"), "");
  // The answer's content half is the hash of the empty text.
  EXPECT_EQ(saved->substr(saved->find(':') + 1), sha256_hex(""));

  auto listed = list_operations(v.config(), v.access, v.vault(), Json::object());
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["operations"].size(), 1u);
  const Json& item = (*listed)["operations"][0];
  std::string id = item["id"];
  EXPECT_TRUE(id.starts_with(kEditorSavePrefix));
  // An editor-save id is the prefix followed by 36 characters.
  EXPECT_EQ(id.size(), kEditorSavePrefix.size() + 36);
  EXPECT_EQ(item["operation"], "save_current_note");
  EXPECT_EQ(item["paths"], Json::array({"a.md"}));
  auto record = load_operation_record(v.config(), v.vault(), id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, PlanStatus::Committed);
  // An editor save stores no request fingerprint.
  EXPECT_EQ(record->request_fingerprint, "");

  auto restored = restore_operation(v.config(), v.access, v.vault(), Json{{"operationId", id}, {"restoreId", "undo-1"}});
  ASSERT_TRUE(restored) << fault_to_string(restored.error());
  EXPECT_EQ(v.read("a.md"), "同样的文字\n");
}

}  // namespace
}  // namespace qvl::core
