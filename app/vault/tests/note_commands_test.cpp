/*
 * Exercises the note commands that create, rename, move and delete notes in a vault; each takes an
 * optional configuration folder, the vault path and note paths. The fixture makes a vault and a
 * sibling docs folder inside a temporary directory. The tests check how free names are chosen, and
 * that an external-sync link follows a note through renames and moves and is dropped on delete.
 * They also check that refusals leave every file as it was, and that a rename racing another
 * program fails rather than replacing that program's file. RacedRename overrides the commit step
 * so it can create the target just before the real no-replace rename.
 */
#include "vault/note_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "vault/external_sync.h"
#include "file_facts.h"
#include "vault/made_sync_links.h"
#include "vault/note_files.h"
#include "vault/operation_lock.h"
#include "temp_dir.h"
#include "temp_trash_home.h"
#include "vault/unique_note_path.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

class NoteCommandsTest : public ::testing::Test {
 protected:
  // The docs folder lies outside the vault; it holds the linked outside file and serves as a
  // symlink target.
  void SetUp() override {
    fs::create_directories(vault_);
    fs::create_directories(dir_ / "docs");
  }
  std::string v() const { return vault_.native(); }
  // Absolute path of a vault-relative name, the form the commands take and answer.
  std::string at(std::string_view relative) const { return (vault_ / relative).native(); }

  testing::TempDir dir_;
  fs::path vault_ = dir_ / "vault";
  // Passed to every command; SetUp does not create it.
  std::optional<fs::path> config_ = dir_ / "config";
};

TEST_F(NoteCommandsTest, CreateFindsAFreeNameAndWritesTheTitle) {
  dir_.write("vault/notes/Idea.md", "mine");
  dir_.write("vault/skipped/.hidden.md", "h");
  dir_.write("vault/Taken.txt.md/x", "a folder of that name");
  // Each pair maps the name asked for to the relative path made. Backslashes act as separators, a
  // doubled .md collapses, and surrounding spaces and the characters : ? < > | * " are dropped. A
  // stem left empty takes the default name, numbered once that is taken. A folder of the same name
  // counts as taken, as Taken.txt.md shows.
  const std::pair<std::string, std::string> created[] = {
      {"notes/Idea.md", "notes/Idea-1.md"}, {"notes\\Idea.md", "notes/Idea-2.md"}, {"a.md.md", "a.md"},
      {" x:y?.md ", "xy.md"},               {".md", "未命名.md"},                  {"<>|*\".md", "未命名-1.md"},
      {"Taken.txt.md", "Taken.txt-1.md"},   {"new/deep/n.md", "new/deep/n.md"},
  };
  for (const auto& [asked, relative] : created) {
    auto made = create_note(config_, v(), asked);
    ASSERT_TRUE(made) << asked << ": " << core::fault_to_string(made.error());
    EXPECT_EQ(*made, at(relative)) << asked;
    // Each note holds new_note_text of its path; the checks below show that is a heading of the
    // stem followed by a blank line.
    EXPECT_EQ(dir_.read("vault/" + relative), new_note_text(relative)) << asked;
  }
  EXPECT_EQ(dir_.read("vault/notes/Idea-1.md"), "# Idea-1\n\n");
  EXPECT_EQ(dir_.read("vault/a.md"), "# a\n\n");
  EXPECT_EQ(dir_.read("vault/notes/Idea.md"), "mine");
  // New notes get mode 0644.
  EXPECT_EQ(testing::mode_of(vault_ / "xy.md"), 0644u);

  // The .md check is case-sensitive, so .MD is refused, as is a path ending in a separator. Blank
  // names and paths climbing out of the vault are refused too.
  const std::pair<std::string, std::string> refused[] = {
      {"Note.MD", "笔记文件必须以 .md 结尾"}, {"folder/", "笔记文件必须以 .md 结尾"},
      {" \t ", "文件名不能为空"},              {"../../x.md", "不允许操作笔记目录外的文件"},
  };
  for (const auto& [asked, text] : refused) {
    auto made = create_note(config_, v(), asked);
    ASSERT_FALSE(made) << asked;
    EXPECT_EQ(core::fault_to_string(made.error()), text) << asked;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.md"));
}

TEST_F(NoteCommandsTest, UniqueNamesCountWhatIsOnDiskAndCompareListedNamesExactly) {
  dir_.write("vault/Idea.md", "");
  dir_.write("vault/Idea-1.md", "");
  fs::create_symlink(dir_ / "nowhere", vault_ / "Idea-2.md");
  auto root = core::canonical_vault(vault_).value();
  // Idea.md and Idea-1.md exist, and Idea-2.md is a dangling link that still counts as taken, so
  // the first free name is Idea-3.md.
  EXPECT_EQ(unique_note_path(root, {}, "Idea", ""), "Idea-3.md");
  // Listed names clash only when they match exactly after separators fold and spaces are trimmed.
  // IDEA against x\IDEA.md moves on to IDEA-1, while idea against x/IDEA.md is no clash.
  EXPECT_EQ(unique_note_path(root, {{"", "x\\IDEA.md"}}, " IDEA ", " x "), "x/IDEA-1.md");
  EXPECT_EQ(unique_note_path(root, {{"", "x/IDEA.md"}}, "idea", "x"), "x/idea.md");
  // Both .md endings and the folder are stripped for the title.
  EXPECT_EQ(note_title("a/b.md.md"), "b");
}

TEST_F(NoteCommandsTest, ALinkedNoteKeepsItsLinkThroughRenamesAndMoves) {
  dir_.write("docs/source.md", "外部");
  dir_.write("vault/n.md", "外部");
  // The link is recorded both in the vault's sync file and in the configuration folder.
  ASSERT_TRUE(save_external_sync(v(), {{"n.md", (dir_ / "docs/source.md").native()}}));
  ASSERT_TRUE(remember_sync_link(*config_, core::canonical_vault(vault_).value(), "n.md",
                                 (dir_ / "docs/source.md").native()));

  // A rename may name new subfolders, with backslashes folded, and the sync entry moves to the new
  // relative path.
  auto renamed = rename_note(config_, v(), at("n.md"), "sub\\deeper/m.md");
  ASSERT_TRUE(renamed) << core::fault_to_string(renamed.error());
  EXPECT_EQ(*renamed, at("sub/deeper/m.md"));
  EXPECT_EQ(load_external_sync(v()), (ExternalSyncLinks{{"sub/deeper/m.md", (dir_ / "docs/source.md").native()}}));
  // No consent is passed: the configuration folder remembers the link, so the save still reaches
  // the outside file under its new name.
  ASSERT_TRUE(write_file(config_, WriteFileArgs{at("sub/deeper/m.md"), "改过", v(), {}, {}, {}}));
  EXPECT_EQ(dir_.read("docs/source.md"), "改过");

  auto moved = move_note(config_, v(), at("sub/deeper/m.md"), "");
  ASSERT_TRUE(moved) << core::fault_to_string(moved.error());
  EXPECT_EQ(*moved, at("m.md"));
  EXPECT_EQ(load_external_sync(v()).count("m.md"), 1u);
  // Renaming or moving a note onto its own path, even with padding spaces, succeeds and answers
  // the same path.
  auto same = rename_note(config_, v(), at("m.md"), " m.md ");
  EXPECT_EQ(same.value(), at("m.md"));
  EXPECT_EQ(move_note(config_, v(), at("m.md"), "").value(), at("m.md"));

  // Deleting the note drops its link; the outside file stays as it was.
  ASSERT_TRUE(delete_note(config_, v(), at("m.md")));
  EXPECT_FALSE(fs::exists(vault_ / "m.md"));
  EXPECT_TRUE(load_external_sync(v()).empty());
  EXPECT_EQ(dir_.read("docs/source.md"), "改过");
  // The note goes to the trash set up by TempTrashHome, together with its trashinfo record.
  EXPECT_EQ(testing::TempDir::read_file(testing::TempTrashHome::files() / "m.md"), "改过");
  EXPECT_TRUE(fs::exists(testing::TempTrashHome::info() / "m.md.trashinfo"));
}

TEST_F(NoteCommandsTest, RefusalsComeBeforeAnyLookAtTheDiskAndChangeNothing) {
  dir_.write("vault/a.md", "a");
  dir_.write("vault/b.md", "b");
  dir_.write("vault/cat/b.md", "cat b");
  dir_.write("outside.md", "o");
  // out is a link leading outside the vault, so any target reached through it counts as outside.
  fs::create_directory_symlink(dir_ / "docs", vault_ / "out");
  std::string a = at("a.md");
  using Command = std::function<core::Result<std::string>()>;
  // Each pair is a command and the exact refusal it must give. A folder named as the note counts
  // as missing for rename, and as not a note for move.
  const std::pair<Command, std::string> refused[] = {
      {[&] { return rename_note(config_, v(), a, "b.md"); }, "目标文件名已存在"},
      {[&] { return rename_note(config_, v(), a, " "); }, "文件名不能为空"},
      {[&] { return rename_note(config_, v(), a, "b.MD"); }, "笔记文件必须以 .md 结尾"},
      {[&] { return rename_note(config_, v(), at("gone.md"), "c.md"); }, "文件不存在"},
      {[&] { return rename_note(config_, v(), at("cat"), "c.md"); }, "文件不存在"},
      // The same answer whether or not something exists outside.
      {[&] { return rename_note(config_, v(), a, "../outside.md"); }, "不允许操作笔记目录外的文件"},
      {[&] { return rename_note(config_, v(), a, "../../nothing.md"); }, "不允许操作笔记目录外的文件"},
      {[&] { return rename_note(config_, v(), a, "out/x.md"); }, "不允许操作笔记目录外的文件"},
      {[&] { return rename_note(config_, v(), (dir_ / "outside.md").native(), "c.md"); }, "不允许操作笔记目录外的文件"},
      {[&] { return move_note(config_, v(), at("b.md"), "cat"); }, "目标位置已存在同名文件"},
      {[&] { return move_note(config_, v(), a, "missing"); }, "目标分类不存在"},
      {[&] { return move_note(config_, v(), a, "out"); }, "不允许操作笔记目录外的文件"},
      {[&] { return move_note(config_, v(), at("cat"), ""); }, "只能移动笔记文件"},
      {[&] { return move_note(config_, v(), at("gone.md"), "cat"); }, "只能移动笔记文件"},
  };
  for (const auto& [command, text] : refused) {
    auto answer = command();
    ASSERT_FALSE(answer) << text;
    EXPECT_EQ(core::fault_to_string(answer.error()), text);
  }
  EXPECT_EQ(core::fault_to_string(delete_note(config_, v(), at("gone.md")).error()), "文件不存在");
  EXPECT_EQ(core::fault_to_string(delete_note(config_, v(), at("cat")).error()), "文件不存在");
  EXPECT_EQ(core::fault_to_string(delete_note(config_, v(), (dir_ / "outside.md").native()).error()), "不允许操作笔记目录外的文件");
  {
    // While the vault operation lock is held, delete, rename and create are each refused as busy.
    auto held = lock_vault_operation(config_, v());
    ASSERT_TRUE(held && held->has_value());
    EXPECT_EQ(core::fault_to_string(delete_note(config_, v(), a).error()), "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试");
    EXPECT_EQ(core::fault_to_string(rename_note(config_, v(), a, "c.md").error()), "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试");
    EXPECT_EQ(core::fault_to_string(create_note(config_, v(), "c.md").error()), "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试");
  }
  // None of the refusals above changed a file or the vault's listing.
  EXPECT_EQ(dir_.read("vault/a.md"), "a");
  EXPECT_EQ(dir_.read("vault/b.md"), "b");
  EXPECT_EQ(dir_.read("vault/cat/b.md"), "cat b");
  EXPECT_EQ(dir_.read("outside.md"), "o");
  EXPECT_EQ(testing::names_in(vault_), (std::vector<std::string>{"a.md", "b.md", "cat", "out"}));
  EXPECT_TRUE(testing::names_in(dir_ / "docs").empty());
}

// The real files with one hand in them: just before the rename, another program creates
// the target.
class RacedRename : public core::CommitFiles {
 public:
  explicit RacedRename(fs::path appears) : appears_(std::move(appears)) {}
  // Writes the target just before delegating, so the base no-replace rename meets an existing file
  // and must refuse rather than overwrite it.
  core::Result<void> rename_no_replace(const sys::DirectoryHandle& root, std::string_view from,
                                       std::string_view to) override {
    std::ofstream(appears_) << "theirs";
    return CommitFiles::rename_no_replace(root, from, to);
  }

 private:
  fs::path appears_;
};

TEST_F(NoteCommandsTest, ARenameRacingAnotherProgramNeverLosesEitherFile) {
  dir_.write("vault/a.md", "mine");
  fs::create_directory(vault_ / "cat");
  RacedRename rename_race(vault_ / "b.md");
  // The last argument sends the commit step through RacedRename.
  auto renamed = rename_note(config_, v(), at("a.md"), "b.md", rename_race);
  ASSERT_FALSE(renamed);
  // The system error text comes through unchanged; os error 17 is EEXIST.
  EXPECT_EQ(core::fault_to_string(renamed.error()), "重命名失败: File exists (os error 17)");
  RacedRename move_race(vault_ / "cat/a.md");
  auto moved = move_note(config_, v(), at("a.md"), "cat", move_race);
  ASSERT_FALSE(moved);
  EXPECT_EQ(core::fault_to_string(moved.error()), "移动失败: File exists (os error 17)");
  // Both the note and the other program's files survive the two failed commands.
  EXPECT_EQ(dir_.read("vault/a.md"), "mine");
  EXPECT_EQ(dir_.read("vault/b.md"), "theirs");
  EXPECT_EQ(dir_.read("vault/cat/a.md"), "theirs");
}

}  // namespace
}  // namespace qvl::app
