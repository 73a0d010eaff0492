/*
 * Tests the guards that judge paths against a vault. resolve_target_in_vault accepts a target that
 * does not yet exist, as long as it stays inside the vault once ".." and any links are resolved,
 * and it creates nothing. note_relative_path needs an existing note strictly inside the vault. The
 * text helpers compare whole components and keep case. The fixture builds sibling folders with a
 * shared name prefix, a folder link and a file link leading outside, and a secret file outside.
 */
#include "vault/vault_guards.h"

#include <gtest/gtest.h>

#include "file_facts.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

class VaultGuardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("v/Notes/a.md", "a");
    dir_.write("v/Notes2/a.md", "b");
    dir_.write("outside/secret.md", "s");
    fs::create_directory_symlink(dir_ / "outside", vault_ / "out");
    // A file inside Notes whose link leads outside the vault.
    fs::create_symlink(dir_ / "outside/secret.md", vault_ / "Notes/leak.md");
  }

  testing::TempDir dir_;
  fs::path vault_ = dir_ / "v";
};

TEST_F(VaultGuardsTest, TargetsAreJudgedWithoutCreatingAnything) {
  const std::string v = vault_.native();
  struct Case {
    std::string target;
    // An empty answer means the case must be refused with the refusal text.
    std::string answer;  // empty when refused
    std::string refusal;
  };
  // Accepted targets are given with "." and "//" removed. A ".." that climbs out is refused even
  // through the nonexistent "new", and so is any path through the "out" link, existing or not.
  const Case cases[] = {
      {v + "/new/sub/x.md", v + "/new/sub/x.md", ""},
      {v + "/./Notes//b.md", v + "/Notes/b.md", ""},
      {v + "/Notes/a.md", v + "/Notes/a.md", ""},
      {v, v, ""},
      {v + "/../outside/x.md", "", std::string(kOutsideVault)},
      {v + "/../elsewhere/x.md", "", std::string(kOutsideVault)},
      {v + "/new/../../x.md", "", std::string(kOutsideVault)},
      {v + "/out/x.md", "", std::string(kOutsideVault)},
      {v + "/out/new/x.md", "", std::string(kOutsideVault)},
      {v + "/Notes/leak.md", "", std::string(kOutsideVault)},
      {"Notes/a.md", "", std::string(kTargetNotAbsolute)},
  };
  for (const Case& c : cases) {
    auto answer = resolve_target_in_vault(v, c.target);
    if (c.answer.empty()) {
      ASSERT_FALSE(answer) << c.target;
      EXPECT_EQ(core::fault_to_string(answer.error()), c.refusal) << c.target;
    } else {
      ASSERT_TRUE(answer) << c.target << ": " << core::fault_to_string(answer.error());
      EXPECT_EQ(answer->native(), c.answer);
    }
  }
  // The listings prove that judging the targets created no folder or file anywhere.
  EXPECT_EQ(testing::names_in(vault_), (std::vector<std::string>{"Notes", "Notes2", "out"}));
  EXPECT_EQ(testing::names_in(dir_.path()), (std::vector<std::string>{"outside", "v"}));
  EXPECT_EQ(testing::names_in(dir_ / "outside"), std::vector<std::string>{"secret.md"});

  // A dangling link cannot be resolved, so it is refused as an invalid path with the system text,
  // not as outside the vault.
  fs::create_symlink(dir_ / "nowhere.md", vault_ / "dangling.md");
  auto dangling = resolve_target_in_vault(v, v + "/dangling.md");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(core::fault_to_string(dangling.error()), "路径无效: No such file or directory (os error 2)");

  // A missing vault is refused before the target is judged.
  auto missing_vault = resolve_target_in_vault(v + "/nope", v + "/nope/x.md");
  ASSERT_FALSE(missing_vault);
  EXPECT_EQ(core::fault_to_string(missing_vault.error()), "笔记目录不存在: " + v + "/nope");
}

TEST_F(VaultGuardsTest, NoteRelativePaths) {
  const std::string v = vault_.native();
  EXPECT_EQ(note_relative_path(v, v + "/Notes/a.md").value(), "Notes/a.md");
  // A trailing slash on the vault and a ".." inside the note are both resolved before the relative
  // path is taken.
  EXPECT_EQ(note_relative_path(v + "/", v + "/Notes/../Notes2/a.md").value(), "Notes2/a.md");
  // The vault itself is not a note. Links or paths leading outside are refused. A missing note is
  // refused with the system text, unlike a missing target above.
  const std::pair<std::string, std::string> refused[] = {
      {v, std::string(kNoteOutsideVault)},
      {v + "/Notes/leak.md", std::string(kNoteOutsideVault)},
      {(dir_ / "outside/secret.md").native(), std::string(kNoteOutsideVault)},
      {v + "/Notes/gone.md", "笔记路径无效: No such file or directory (os error 2)"},
  };
  for (const auto& [note, text] : refused) {
    auto answer = note_relative_path(v, note);
    ASSERT_FALSE(answer) << note;
    EXPECT_EQ(core::fault_to_string(answer.error()), text) << note;
  }
  // A file given as the vault is refused as a missing vault folder.
  auto file_as_vault = note_relative_path(v + "/Notes/a.md", v + "/Notes/a.md");
  ASSERT_FALSE(file_as_vault);
  EXPECT_EQ(core::fault_to_string(file_as_vault.error()), "笔记目录不存在: " + v + "/Notes/a.md");
}

TEST(VaultPathText, ComponentsAndKeys) {
  // Containment compares whole components: Notes2 is not inside Notes. The comparison is
  // case-sensitive, and "." and ".." are resolved as text.
  EXPECT_FALSE(path_within("/v/Notes", "/v/Notes2/a.md"));
  EXPECT_TRUE(path_within("/v/Notes", "/v/Notes/a.md"));
  EXPECT_TRUE(path_within("/v/Notes", "/v//Notes/./"));
  EXPECT_FALSE(path_within("/v/Notes", "/v/notes/a.md"));
  EXPECT_FALSE(path_within("/v/Notes", "/v/Notes/../../etc"));

  // Surrounding spaces, tabs and quotes are trimmed, but case is kept, so the two spellings below
  // give different keys.
  EXPECT_EQ(windows_path_key("  \"/Docs/A.md\"\t"), "/Docs/A.md");
  EXPECT_NE(windows_path_key("/Docs/A.md"), windows_path_key("/docs/a.md"));
  // The ideographic space U+3000 is trimmed like other spaces, and a backslash inside the path is
  // kept.
  EXPECT_EQ(windows_path_key("\u3000/Docs/\\x.md\"\""), "/Docs/\\x.md");
  EXPECT_EQ(slash_path_string("/v/a\\b.md"), "/v/a\\b.md");
}

}  // namespace
}  // namespace qvl::app
