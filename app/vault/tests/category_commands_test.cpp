/*
 * Tests the four category commands (create, delete, move and rename) against a real folder made
 * fresh for each test. Each test checks the returned path or the exact fault text, and then checks
 * what is left on disk. Move and rename tests first save external sync links for notes inside the
 * category, so they can check that those links follow the folder. One test hands rename a
 * CommitFiles subclass that creates the target just before the rename runs. The last test holds
 * the vault operation lock and checks that each command refuses at once.
 */
#include "vault/category_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "vault/external_sync.h"
#include "file_facts.h"
#include "vault/operation_lock.h"
#include "temp_dir.h"
#include "temp_trash_home.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder holding an empty vault, plus a configuration path that
// the commands receive as an optional.
class CategoryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(vault_); }
  // The commands take and return native path strings, so v() and at() build the expected values in
  // that same form.
  std::string v() const { return vault_.native(); }
  std::string at(std::string_view relative) const { return (vault_ / relative).native(); }

  testing::TempDir dir_;
  // vault_ is built from dir_, which works only because dir_ is declared first and members
  // initialize in declaration order.
  fs::path vault_ = dir_ / "vault";
  std::optional<fs::path> config_ = dir_ / "config";
};

TEST_F(CategoryCommandsTest, CreateMakesMissingLevelsAndAnswersExistingCategories) {
  dir_.write("vault/file", "f");
  fs::create_directory(dir_ / "etc");
  // The name is trimmed and its backslash is read as a slash, so " a\\b/c " becomes a/b/c, and
  // every missing level is created.
  EXPECT_EQ(create_folder(config_, v(), " a\\b/c ").value(), at("a/b/c"));
  EXPECT_TRUE(fs::is_directory(vault_ / "a/b/c"));
  // A level made on the way, such as a/b here, gets mode 0755.
  EXPECT_EQ(testing::mode_of(vault_ / "a/b"), 0755u);
  // Asking for a category that already exists succeeds and returns its path.
  EXPECT_EQ(create_folder(config_, v(), "a").value(), at("a"));

  // Each pair holds the requested name and the exact fault text. "file" is a regular file in the
  // vault, while "etc" is a real folder that lies outside the vault.
  const std::pair<std::string, std::string> refused[] = {
      {" ", "分类名不能为空"},
      {"x.md", "分类名不能以 .md 结尾"},
      {"file", "路径已存在且不是文件夹"},
      // An existing folder outside is no category either.
      {"../etc", "不允许操作笔记目录外的文件"},
      {"../../", "不允许操作笔记目录外的文件"},
  };
  for (const auto& [asked, text] : refused) {
    auto made = create_folder(config_, v(), asked);
    ASSERT_FALSE(made) << asked;
    EXPECT_EQ(core::fault_to_string(made.error()), text) << asked;
  }
  // Only "a" and the seeded file remain, so none of the refused requests left anything behind.
  EXPECT_EQ(testing::names_in(vault_), (std::vector<std::string>{"a", "file"}));
}

TEST_F(CategoryCommandsTest, DeleteTakesACategoryWithoutNotesToTheTrash) {
  dir_.write("vault/cat/assets/img.png", "png");
  dir_.write("vault/cat/.git/config", "[core]");
  dir_.write("vault/cat/notes.txt", "t");
  // The folder holds an image, a .git folder and a .txt file, but no .md note, so it still counts
  // as empty of notes and may be deleted.
  ASSERT_TRUE(delete_folder(config_, v(), "cat"));
  EXPECT_FALSE(fs::exists(vault_ / "cat"));
  // The whole tree, hidden folders included, ends up under the files folder of the trash given by
  // TempTrashHome.
  fs::path trashed = testing::TempTrashHome::files() / "cat";
  EXPECT_EQ(testing::TempDir::read_file(trashed / "assets/img.png"), "png");
  EXPECT_EQ(testing::TempDir::read_file(trashed / ".git/config"), "[core]");
  // The trashinfo record must name the category's former absolute path inside the vault.
  std::string record = testing::TempDir::read_file(testing::TempTrashHome::info() / "cat.trashinfo");
  EXPECT_NE(record.find("Path=" + at("cat")), std::string::npos) << record;
}

TEST_F(CategoryCommandsTest, DeleteRefusesNotesRootsAndWhatIsNoCategory) {
  dir_.write("vault/full/a/b/deep.md", "n");
  dir_.write("vault/full/img.png", "png");
  dir_.write("vault/n.md", "n");
  fs::create_directory(dir_ / "outside");
  // A note three levels down blocks deleting both "full" and "full/a". The requests "", "." and
  // "full/.." all resolve to the vault root and are refused as such.
  const std::pair<std::string, std::string> refused[] = {
      {"full", "分类内还有笔记，请先移走或删除笔记后再删分类"},
      {"full/a", "分类内还有笔记，请先移走或删除笔记后再删分类"},
      {"", "不能删除根目录"},
      {".", "不能删除根目录"},
      {"full/..", "不能删除根目录"},
      {"n.md", "目标不是分类"},
      {"missing", "分类不存在"},
      {"../outside", "不允许操作笔记目录外的文件"},
  };
  for (const auto& [asked, text] : refused) {
    auto deleted = delete_folder(config_, v(), asked);
    ASSERT_FALSE(deleted) << asked;
    EXPECT_EQ(core::fault_to_string(deleted.error()), text) << asked;
  }
  // After every refusal, the notes and the folder outside are untouched.
  EXPECT_EQ(dir_.read("vault/full/a/b/deep.md"), "n");
  EXPECT_EQ(dir_.read("vault/full/img.png"), "png");
  EXPECT_TRUE(fs::is_directory(dir_ / "outside"));
}

TEST_F(CategoryCommandsTest, MoveCarriesTheLinksOfItsNotesAndNeverGoesIntoItself) {
  dir_.write("vault/a/b/n.md", "n");
  dir_.write("vault/a/m.md", "m");
  dir_.write("vault/ab/x.md", "x");
  fs::create_directories(vault_ / "dest/a");
  fs::create_directory(vault_ / "to");
  // "into-a" is a symlink inside the vault that points at a/b, so moving "a" into it would put "a"
  // inside itself. The check therefore has to resolve links.
  fs::create_directory_symlink(vault_ / "a/b", vault_ / "into-a");
  // "ab" shares the leading text "a" without lying inside "a". Later checks use this to show that
  // only real descendants have their links rewritten.
  ASSERT_TRUE(save_external_sync(v(), {{"a/b/n.md", "/d/n.md"}, {"a/m.md", "/d/m.md"}, {"ab/x.md", "/d/x.md"}}));

  // Each lambda runs one refused move. "dest" already holds an "a", and "missing" is named both as
  // a target and as a source.
  const std::pair<std::function<core::Result<std::string>()>, std::string> refused[] = {
      {[&] { return move_folder(config_, v(), "a", "a/b"); }, "不能将分类移动到自身或其子目录内"},
      {[&] { return move_folder(config_, v(), "a", "a"); }, "不能将分类移动到自身或其子目录内"},
      {[&] { return move_folder(config_, v(), "a", "into-a"); }, "不能将分类移动到自身或其子目录内"},
      {[&] { return move_folder(config_, v(), "a", "dest"); }, "目标位置已存在同名分类"},
      {[&] { return move_folder(config_, v(), "a", "missing"); }, "目标分类不存在"},
      {[&] { return move_folder(config_, v(), "missing", ""); }, "分类不存在"},
      {[&] { return move_folder(config_, v(), " ", ""); }, "分类路径无效"},
      {[&] { return move_folder(config_, v(), "a", ".."); }, "不允许操作笔记目录外的文件"},
  };
  for (const auto& [command, text] : refused) {
    auto moved = command();
    ASSERT_FALSE(moved) << text;
    EXPECT_EQ(core::fault_to_string(moved.error()), text);
  }
  // Moving a/b into "a", which is already its parent, succeeds and returns the unchanged path.
  EXPECT_EQ(move_folder(config_, v(), "a/b", "a").value(), at("a/b"));

  auto moved = move_folder(config_, v(), "a", "to");
  ASSERT_TRUE(moved) << core::fault_to_string(moved.error());
  EXPECT_EQ(*moved, at("to/a"));
  EXPECT_EQ(dir_.read("vault/to/a/b/n.md"), "n");
  // Both links under "a" gain the "to/" prefix, while "ab/x.md" keeps its key.
  EXPECT_EQ(load_external_sync(v()),
            (ExternalSyncLinks{{"to/a/b/n.md", "/d/n.md"}, {"to/a/m.md", "/d/m.md"}, {"ab/x.md", "/d/x.md"}}));
  // The earlier refusal against "dest" left dest/a empty.
  EXPECT_EQ(testing::names_in(vault_ / "dest/a"), std::vector<std::string>{});
}

TEST_F(CategoryCommandsTest, RenameKeepsTheCategoryInPlaceWithItsNotesAndLinks) {
  dir_.write("vault/a/b/n.md", "n");
  dir_.write("vault/a/m.md", "m");
  dir_.write("vault/ab/x.md", "x");
  dir_.write("vault/p/q/y.md", "y");
  ASSERT_TRUE(save_external_sync(v(), {{"a/b/n.md", "/d/n.md"}, {"a/m.md", "/d/m.md"}, {"ab/x.md", "/d/x.md"}}));

  // A new name that trims to the current one succeeds without moving anything.
  EXPECT_EQ(rename_folder(config_, v(), "a", " a ").value(), at("a"));
  auto renamed = rename_folder(config_, v(), "a", " 读书笔记 ");
  ASSERT_TRUE(renamed) << core::fault_to_string(renamed.error());
  EXPECT_EQ(*renamed, at("读书笔记"));
  EXPECT_EQ(dir_.read("vault/读书笔记/b/n.md"), "n");
  EXPECT_EQ(dir_.read("vault/读书笔记/m.md"), "m");
  // Keys under the old name are rewritten to the new one, and "ab/x.md" stays as it was.
  EXPECT_EQ(load_external_sync(v()), (ExternalSyncLinks{{"读书笔记/b/n.md", "/d/n.md"},
                                                        {"读书笔记/m.md", "/d/m.md"},
                                                        {"ab/x.md", "/d/x.md"}}));
  // A category below another stays there; a "\" in its path reads as "/".
  EXPECT_EQ(rename_folder(config_, v(), "p\\q", "r").value(), at("p/r"));
  EXPECT_EQ(dir_.read("vault/p/r/y.md"), "y");
  // The old "a" is gone, and the links file is the only other entry at the vault root.
  EXPECT_EQ(testing::names_in(vault_), (std::vector<std::string>{".quorvel-external-sync.json", "ab", "p", "读书笔记"}));
}

TEST_F(CategoryCommandsTest, RenameRefusesWhatIsNoCategoryOrNoPlainNameAndChangesNothing) {
  dir_.write("vault/a/m.md", "m");
  dir_.write("vault/n.md", "n");
  dir_.write("vault/file", "f");
  fs::create_directories(vault_ / "b");
  fs::create_directory(dir_ / "outside");
  // Each tuple holds the folder, the new name and the fault. "n.md" is a file and is reported like
  // a missing category. The new name must be one plain component: separators, "..", a leading dot,
  // a stray high byte and an embedded NUL are all refused.
  const std::tuple<std::string, std::string, std::string> refused[] = {
      {"missing", "x", "分类不存在"},
      {"n.md", "x", "分类不存在"},
      {" ", "x", "分类路径无效"},
      {".", "x", "分类路径无效"},
      {"a/..", "x", "分类路径无效"},
      {"../outside", "x", "不允许操作笔记目录外的文件"},
      {"a", "b", "目标位置已存在同名分类"},
      {"a", "file", "目标位置已存在同名分类"},
      {"a", "n.md", "分类名不能以 .md 结尾"},
      {"a", " ", "分类名不能为空"},
      {"a", "b/c", "分类名无效"},
      {"a", "c\\d", "分类名无效"},
      {"a", "../outside", "分类名无效"},
      {"a", "..", "分类名无效"},
      {"a", ".hidden", "分类名无效"},
      {"a", "bad\xff", "分类名无效"},
      {"a", std::string("c\0d", 3), "分类名无效"},
  };
  for (const auto& [folder, name, text] : refused) {
    auto renamed = rename_folder(config_, v(), folder, name);
    ASSERT_FALSE(renamed) << folder << " -> " << name;
    EXPECT_EQ(core::fault_to_string(renamed.error()), text) << folder << " -> " << name;
  }
  // The vault lists exactly what was seeded, so no refusal renamed or created anything.
  EXPECT_EQ(testing::names_in(vault_), (std::vector<std::string>{"a", "b", "file", "n.md"}));
  EXPECT_EQ(dir_.read("vault/a/m.md"), "m");
  EXPECT_TRUE(testing::names_in(dir_ / "outside").empty());
}

// The real files with one hand in them: just before the rename, another program makes an
// empty folder of the new name, which a plain rename would silently replace.
class RacedFolderRename : public core::CommitFiles {
 public:
  // appears_ is the folder created just before the real no-replace rename runs.
  explicit RacedFolderRename(fs::path appears) : appears_(std::move(appears)) {}
  core::Result<void> rename_no_replace(const sys::DirectoryHandle& root, std::string_view from,
                                       std::string_view to) override {
    // Creating the folder first means the no-replace rename finds its target taken and has to
    // fail, instead of replacing the empty folder.
    fs::create_directory(appears_);
    return CommitFiles::rename_no_replace(root, from, to);
  }

 private:
  fs::path appears_;
};

TEST_F(CategoryCommandsTest, ARenameRacingAnotherProgramReplacesNothing) {
  dir_.write("vault/a/m.md", "m");
  ASSERT_TRUE(save_external_sync(v(), {{"a/m.md", "/d/m.md"}}));
  RacedFolderRename race(vault_ / "b");
  // The race object is passed as the CommitFiles that rename_folder uses for its file steps.
  auto renamed = rename_folder(config_, v(), "a", "b", race);
  ASSERT_FALSE(renamed);
  // The fault ends with the system's own error text for an existing target.
  EXPECT_EQ(core::fault_to_string(renamed.error()), "重命名分类失败: File exists (os error 17)");
  EXPECT_EQ(dir_.read("vault/a/m.md"), "m");
  EXPECT_TRUE(testing::names_in(vault_ / "b").empty());
  // The links file still names the old path, since the rename did not happen.
  EXPECT_EQ(load_external_sync(v()), (ExternalSyncLinks{{"a/m.md", "/d/m.md"}}));
}

TEST_F(CategoryCommandsTest, EveryCategoryCommandWaitsForNoOneAndChangesNothingWhileTheVaultIsBusy) {
  fs::create_directory(vault_ / "a");
  // Both the outer result and the inner optional must be set before the lock counts as held for
  // the rest of the test.
  auto held = lock_vault_operation(config_, v());
  ASSERT_TRUE(held && held->has_value());
  const std::string busy = "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试";
  // Each command returns the busy fault while the lock is held, without blocking.
  EXPECT_EQ(core::fault_to_string(create_folder(config_, v(), "b").error()), busy);
  EXPECT_EQ(core::fault_to_string(delete_folder(config_, v(), "a").error()), busy);
  EXPECT_EQ(core::fault_to_string(move_folder(config_, v(), "a", "").error()), busy);
  EXPECT_EQ(core::fault_to_string(rename_folder(config_, v(), "a", "b").error()), busy);
  // Only the pre-made "a" exists, so no command changed the vault while it was busy.
  EXPECT_EQ(testing::names_in(vault_), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace qvl::app
