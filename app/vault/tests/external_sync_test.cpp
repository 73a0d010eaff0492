/*
 * Tests write-back of notes to linked outside Markdown files. The vault's links file maps a note's
 * vault-relative path to an absolute outside path, and write_file saves the note first and then
 * writes the linked file. A link counts as confirmed only when it is recorded in the configuration
 * folder, which happens through remember_sync_link, an import, or an allowed_sync_target that
 * names the same file. Other tests cover the exact layout of the links file, crafted links that
 * must not reach other files, a damaged or symlinked links file, and moving and finding links.
 */
#include "vault/external_sync.h"

#include <gtest/gtest.h>

#include "faulty_commit_files.h"
#include "file_facts.h"
#include "vault/made_sync_links.h"
#include "vault/markdown_import.h"
#include "vault/note_files.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

// Name of the links file at the vault root, used here to replace it with symlinks.
constexpr char kLinksFile[] = ".quorvel-external-sync.json";

class ExternalSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vault_);
    fs::create_directories(dir_ / "docs");
  }
  // Links as this program makes them: in the vault's file and in its own record.
  void link(const ExternalSyncLinks& links) const {
    // Links are saved in the vault's file and also recorded under the canonical vault path in the
    // configuration folder, because write-back needs both.
    ASSERT_TRUE(save_external_sync(v(), links));
    auto vault = core::canonical_vault(vault_);
    ASSERT_TRUE(vault);
    for (const auto& [relative, target] : links) ASSERT_TRUE(remember_sync_link(*config_, *vault, relative, target));
  }
  std::string v() const { return vault_.native(); }
  WriteFileArgs page_save(std::string_view relative, std::string content) const {
    // Builds a save of one note: its absolute path, the new content, the vault, and the remaining
    // optional fields left empty.
    return WriteFileArgs{(vault_ / relative).native(), std::move(content), v(), {}, {}, {}};
  }

  testing::TempDir dir_;
  fs::path vault_ = dir_ / "vault";
  std::optional<fs::path> config_ = dir_ / "config";
};

TEST_F(ExternalSyncTest, PageSaveWritesTheNoteToTheLinkedFileOnly) {
  dir_.write("docs/imported.md", "\xEF\xBB\xBFold\r\n");
  fs::permissions(dir_ / "docs/imported.md", fs::perms(0640));
  dir_.write("vault/linked.md", "old\r\n");
  dir_.write("vault/plain.md", "p");
  link({{"linked.md", (dir_ / "docs/imported.md").native()}});
  std::string written = dir_.read("vault/.quorvel-external-sync.json");
  // The file is written with two-space indentation and no trailing newline.
  EXPECT_EQ(written, "{\n  \"links\": {\n    \"linked.md\": \"" + (dir_ / "docs/imported.md").native() + "\"\n  }\n}");

  ASSERT_TRUE(write_file(config_, page_save("linked.md", "新的\n")));
  // The outside file keeps its byte-order mark, which the note never had.
  EXPECT_EQ(dir_.read("docs/imported.md"), "\xEF\xBB\xBF新的\n");
  // The outside file keeps its mode 0640 after being replaced.
  EXPECT_EQ(testing::mode_of(dir_ / "docs/imported.md"), 0640u);
  // A note without a link writes nothing outside, so docs still holds only the imported file.
  ASSERT_TRUE(write_file(config_, page_save("plain.md", "q")));
  EXPECT_EQ(testing::names_in(dir_ / "docs"), std::vector<std::string>{"imported.md"});

  // The outside folder is gone: the note is saved all the same, and the save says so.
  fs::remove_all(dir_ / "docs");
  // The note is written before the outside file, so when the sync fails the note already holds the
  // new text.
  auto failed = write_file(config_, page_save("linked.md", "再改\n"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(core::fault_to_string(failed.error()), "同步源文件失败: No such file or directory (os error 2)");
  EXPECT_EQ(dir_.read("vault/linked.md"), "再改\n");
  EXPECT_FALSE(fs::exists(dir_ / "docs"));
}

TEST_F(ExternalSyncTest, ALinkTheVaultBroughtIsWrittenOnlyOnceThePersonAllowsIt) {
  const std::string readme = (dir_ / "docs/README.md").native();
  dir_.write("docs/README.md", "重要\n");
  dir_.write("vault/收到的笔记.md", "旧");
  // This links file was planted with no record in the configuration folder, as if the vault
  // arrived with it.
  dir_.write("vault/.quorvel-external-sync.json", R"({"links":{"收到的笔记.md":")" + readme + R"("}})");
  const std::string unconfirmed = "同步源文件失败: 外部同步目标未经确认: " + readme;

  // Each row gives the allowance sent, the configuration folder if any, the note text, the
  // expected refusal (none means the write went through), and what README.md must hold afterwards.
  struct Save {
    std::optional<std::string> allowed;
    std::optional<fs::path> config;
    std::string text;
    std::optional<std::string> refusal;  // none: written back
    std::string readme;
  };
  // The first three rows fail: there is no allowance, the allowance names another file, or there
  // is no configuration folder. The fourth row allows the exact path, and the fifth then succeeds
  // without any allowance.
  const Save saves[] = {
      {std::nullopt, config_, "甲", unconfirmed, "重要\n"},
      {"/elsewhere/README.md", config_, "乙", unconfirmed, "重要\n"},
      {std::nullopt, std::nullopt, "丙", unconfirmed, "重要\n"},
      {readme, config_, "一", std::nullopt, "一"},
      // Allowed once, remembered as this program's own link from then on.
      {std::nullopt, config_, "二", std::nullopt, "二"},
  };
  int n = 0;
  for (const auto& save : saves) {
    const std::string& text = save.text;
    auto args = page_save("收到的笔记.md", text);
    args.allowed_sync_target = save.allowed;
    auto saved = write_file(save.config, args);
    if (save.refusal) {
      ASSERT_FALSE(saved) << n;
      EXPECT_EQ(core::fault_to_string(saved.error()), *save.refusal) << n;
    } else {
      EXPECT_TRUE(saved) << n << ": " << core::fault_to_string(saved.error());
    }
    // The note itself is saved in every row, even when write-back is refused.
    EXPECT_EQ(dir_.read("vault/收到的笔记.md"), text) << n;
    EXPECT_EQ(dir_.read("docs/README.md"), save.readme) << n;
    ++n;
  }
  // The vault's own file keeps its format; the record sits in the configuration folder.
  EXPECT_EQ(dir_.read("vault/.quorvel-external-sync.json"), R"({"links":{"收到的笔记.md":")" + readme + R"("}})");
  EXPECT_EQ(testing::names_in(vault_), (std::vector<std::string>{".quorvel-external-sync.json", "收到的笔记.md"}));
  // The record folder in the configuration is private, with mode 0700.
  EXPECT_EQ(testing::mode_of(*config_ / "external-sync"), 0700u);

  // Another vault naming the same file is not vouched for by this one's record.
  dir_.write("other/n.md", "n");
  dir_.write("other/.quorvel-external-sync.json", R"({"links":{"n.md":")" + readme + R"("}})");
  // The record was made for the first vault, so a second vault that links the same file is
  // refused.
  auto other = write_file(config_, WriteFileArgs{(dir_ / "other/n.md").native(), "外", (dir_ / "other").native(), {}, {}, {}});
  ASSERT_FALSE(other);
  EXPECT_EQ(core::fault_to_string(other.error()), unconfirmed);
  EXPECT_EQ(dir_.read("docs/README.md"), "二");
}

TEST_F(ExternalSyncTest, AnImportedNoteWritesBackWithoutAsking) {
  dir_.write("docs/source.md", "源");
  // Importing records the link on its own, so the next save writes back with no allowance.
  auto note = import_external_markdown(config_, v(), (dir_ / "docs/source.md").native(), std::nullopt);
  ASSERT_TRUE(note) << core::fault_to_string(note.error());
  ASSERT_TRUE(write_file(config_, WriteFileArgs{*note, "改过", v(), {}, {}, {}}));
  EXPECT_EQ(dir_.read("docs/source.md"), "改过");
  // Renamed, the note keeps its outside file.
  ASSERT_TRUE(move_external_sync_link(v(), "source.md", "renamed.md"));
  fs::rename(vault_ / "source.md", vault_ / "renamed.md");
  ASSERT_TRUE(write_file(config_, page_save("renamed.md", "再改")));
  EXPECT_EQ(dir_.read("docs/source.md"), "再改");
}

TEST_F(ExternalSyncTest, WriteBackStaysInTheFolderItChecked) {
  dir_.write("docs/imported.md", "old");
  dir_.write("other/imported.md", "other");
  link({{"linked.md", (dir_ / "docs/imported.md").native()}});
  // After the note is written, the outside folder is swapped for a link to another one.
  testing::FaultyCommitFiles swapping([&](std::size_t step) -> core::Result<void> {
    if (step == 1) {
      fs::rename(dir_ / "docs", dir_ / "docs-moved");
      fs::create_directory_symlink(dir_ / "other", dir_ / "docs");
    }
    return {};
  }, testing::FaultyCommitFiles::AfterFault::kKeepCalling);
  ASSERT_TRUE(write_file(config_, page_save("linked.md", "新"), swapping));
  // Two commit steps ran: one for the note and one for the outside file.
  EXPECT_EQ(swapping.steps(), 2u);
  // The write reached the folder that was opened and checked, now called docs-moved, and did not
  // follow the new symlink.
  EXPECT_EQ(dir_.read("docs-moved/imported.md"), "新");
  EXPECT_EQ(dir_.read("other/imported.md"), "other");
}

TEST_F(ExternalSyncTest, ACraftedLinksFileCannotMakeASaveWriteAnythingElse) {
  testing::TempDir home;
  home.write(".bashrc", "alias ls=rm\n");
  home.write("real.md", "r");
  fs::create_symlink(home / ".bashrc", home / "looks.md");
  fs::create_directories(home / "folder.md");
  dir_.write("vault/.quorvel-external-sync.json",
             R"({"links":{"a.md":")" + (home / ".bashrc").native() + R"(","b.md":")" + (home / "looks.md").native() +
                 R"(","c.md":")" + (home / "folder.md").native() + R"(","d.md":"real.md","e.md":")" +
                 (home / "missing.md").native() + R"("}})");
  // a.md points at a file without the .md extension, b.md at a symlink that is refused instead of
  // followed, c.md at a folder, d.md at a relative path, and e.md at a missing file that must not
  // be created.
  const std::pair<std::string, std::string> refusals[] = {
      {"a.md", "同步源文件失败: 外部文件不是 Markdown 文件"},
      {"b.md", "同步源文件失败: Too many levels of symbolic links (os error 40)"},
      {"c.md", "同步源文件失败: Is a directory (os error 21)"},
      {"d.md", "同步源文件失败: 外部文件路径不是绝对路径"},
      {"e.md", "同步源文件失败: No such file or directory (os error 2)"},
  };
  for (const auto& [note, text] : refusals) {
    auto saved = write_file(config_, page_save(note, "pwned"));
    ASSERT_FALSE(saved) << note;
    EXPECT_EQ(core::fault_to_string(saved.error()), text);
    // In each case the note is still saved with its new text.
    EXPECT_EQ(dir_.read("vault/" + note), "pwned");
  }
  EXPECT_EQ(home.read(".bashrc"), "alias ls=rm\n");
  EXPECT_EQ(home.read("real.md"), "r");
  // The outside home folder keeps exactly its four entries with their contents.
  EXPECT_EQ(testing::names_in(home.path()),
            (std::vector<std::string>{".bashrc", "folder.md", "looks.md", "real.md"}));
  EXPECT_TRUE(testing::names_in(home / "folder.md").empty());
}

TEST_F(ExternalSyncTest, ADamagedLinksFileIsKeptAsideBeforeASave) {
  // The JSON lacks its closing brace, so loading treats the file as holding no links.
  dir_.write("vault/.quorvel-external-sync.json", R"({"links":{"a.md":"/d/a.md"})");
  EXPECT_TRUE(load_external_sync(v()).empty());
  link({{"b.md", "/d/b.md"}});
  // Before it is overwritten, the damaged file is copied aside to .bak.
  EXPECT_EQ(dir_.read("vault/.quorvel-external-sync.json.bak"), R"({"links":{"a.md":"/d/a.md"})");
  EXPECT_EQ(load_external_sync(v()), (ExternalSyncLinks{{"b.md", "/d/b.md"}}));
  link({});
  // An empty link set is written as an empty "links" object.
  EXPECT_EQ(dir_.read("vault/.quorvel-external-sync.json"), "{\n  \"links\": {}\n}");
  // A later good save keeps the .bak untouched.
  EXPECT_EQ(dir_.read("vault/.quorvel-external-sync.json.bak"), R"({"links":{"a.md":"/d/a.md"})");
  EXPECT_EQ(testing::names_in(vault_),
            (std::vector<std::string>{".quorvel-external-sync.json", ".quorvel-external-sync.json.bak"}));

  // A link put in the file's place is neither read through nor written through.
  dir_.write("elsewhere.json", R"({"links":{"x.md":"/d/x.md"}})");
  fs::remove(vault_ / kLinksFile);
  // The links file is replaced by a symlink to a valid file outside the vault.
  fs::create_symlink(dir_ / "elsewhere.json", vault_ / kLinksFile);
  EXPECT_TRUE(load_external_sync(v()).empty());
  // Loading ignores the symlink and saving fails, so the file it points to keeps its content.
  EXPECT_FALSE(save_external_sync(v(), {{"y.md", "/d/y.md"}}));
  EXPECT_EQ(dir_.read("elsewhere.json"), R"({"links":{"x.md":"/d/x.md"}})");
  fs::remove(vault_ / kLinksFile);
  dir_.write("vault/note.md", "正文");
  // A symlink to a note in the vault is refused in the same way, which protects the note.
  fs::create_symlink(vault_ / "note.md", vault_ / kLinksFile);
  EXPECT_FALSE(save_external_sync(v(), {{"y.md", "/d/y.md"}}));
  EXPECT_EQ(dir_.read("vault/note.md"), "正文");
}

TEST_F(ExternalSyncTest, MovedLinksAndFindingTheLinkedNote) {
  dir_.write("vault/a.md", "a");
  dir_.write("vault/z.md", "z");
  std::string outside = (dir_ / "docs/A.md").native();
  // Two notes name the same outside file, gone.md has no note on disk, and "../x.md" is a key that
  // points outside the vault.
  link({{"old.md", "/d/o.md"}, {"z.md", outside}, {"a.md", outside}, {"gone.md", "/d/g.md"},
        {"../x.md", "/d/g.md"}});

  ASSERT_TRUE(move_external_sync_link(v(), "old.md", "new/old.md"));
  // Moving a key that has no link succeeds and adds nothing.
  ASSERT_TRUE(move_external_sync_link(v(), "unlinked.md", "elsewhere.md"));
  auto links = load_external_sync(v());
  EXPECT_EQ(links.count("old.md"), 0u);
  EXPECT_EQ(links.at("new/old.md"), "/d/o.md");
  EXPECT_EQ(links.count("elsewhere.md"), 0u);

  // Spaces and quotes around the query are trimmed. While a.md exists it is the answer, and once
  // it is removed the other note naming the same file is returned.
  EXPECT_EQ(find_external_sync_link(v(), " \"" + outside + "\" ").value(), vault_ / "a.md");
  fs::remove(vault_ / "a.md");
  EXPECT_EQ(find_external_sync_link(v(), outside).value(), vault_ / "z.md");
  // The lookup distinguishes case, so docs/a.md does not match docs/A.md.
  EXPECT_FALSE(find_external_sync_link(v(), (dir_ / "docs/a.md").native()));
  // /d/g.md is named only by a missing note and by a key outside the vault, so no note is found.
  EXPECT_FALSE(find_external_sync_link(v(), "/d/g.md"));
}

}  // namespace
}  // namespace qvl::app
