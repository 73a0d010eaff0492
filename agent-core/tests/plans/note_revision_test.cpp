/*
 * Tests note_revision, whose result the expectations show as 129 characters: the SHA-256 hex of
 * the note's absolute path under the vault, a colon, and the SHA-256 hex of the given bytes. Each
 * test gets a fresh temporary vault. The tests pin that one note gives one path half however its
 * relative path is spelled and whether it exists yet, and that a symlinked folder resolves to its
 * target.
 */
#include "plans/note_revision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/sha256.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

// A revision splits at index 64: 64 hex digits of path hash, the colon, then the bytes hash from
// index 65.
std::string path_half(const std::string& revision) { return revision.substr(0, 64); }
std::string bytes_half(const std::string& revision) { return revision.substr(65); }

class NoteRevision : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Initialised from dir_, so dir_ must stay declared before it.
  std::filesystem::path vault_ = dir_.path();
};

TEST_F(NoteRevision, IsThePathHashAndTheBytesHash) {
  dir_.write("notes/a.md", "body");
  auto revision = note_revision(vault_, "notes/a.md", "body");
  ASSERT_EQ(revision.size(), 129u);
  EXPECT_EQ(revision, sha256_hex((vault_ / "notes/a.md").native()) + ":" + sha256_hex("body"));
}

TEST_F(NoteRevision, SamePathAndBytesGiveTheSameRevisionHoweverThePathIsWritten) {
  dir_.write("notes/a.md", "body");
  // Every spelling is tried for a note that exists and for one that does not, so normalisation
  // cannot depend on the file being there.
  for (const char* relative : {"notes/a.md", "notes/b.md"}) {  // an existing and a missing note
    std::string expected = note_revision(vault_, relative, "body");
    std::string backslashed = relative;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    std::string name = std::filesystem::path(relative).filename();
    for (const std::string& spelling :
         {backslashed, "notes//" + name, "./notes/./" + name, "notes/" + name + "/", "notes\\/" + name}) {
      EXPECT_EQ(note_revision(vault_, spelling, "body"), expected) << spelling;
    }
    EXPECT_EQ(note_revision(vault_, relative, "body"), expected);
  }
}

TEST_F(NoteRevision, ThePathAndTheBytesEachChangeOnlyTheirHalf) {
  dir_.write("a.md", "body");
  dir_.write("b.md", "body");
  auto a = note_revision(vault_, "a.md", "body");
  auto b = note_revision(vault_, "b.md", "body");
  auto a_changed = note_revision(vault_, "a.md", "bodY");
  EXPECT_NE(path_half(a), path_half(b));
  EXPECT_EQ(bytes_half(a), bytes_half(b));
  EXPECT_EQ(path_half(a), path_half(a_changed));
  EXPECT_NE(bytes_half(a), bytes_half(a_changed));
  // a.md exists and A.md is a different, missing name, so the path halves differ.
  EXPECT_NE(note_revision(vault_, "A.md", "body"), a);  // names are case-sensitive
}

TEST_F(NoteRevision, ANoteBeforeAndAfterItIsWrittenSharesThePathHalf) {
  auto before = note_revision(vault_, "new/deeper/x.md", "");
  dir_.write("new/deeper/x.md", "text");
  EXPECT_EQ(path_half(note_revision(vault_, "new/deeper/x.md", "text")), path_half(before));
}

TEST_F(NoteRevision, AnExistingNoteIsNamedByItsCanonicalPath) {
  dir_.write("real/a.md", "body");
  std::filesystem::create_directory_symlink(vault_ / "real", vault_ / "alias");
  EXPECT_EQ(note_revision(vault_, "alias/a.md", "body"), note_revision(vault_, "real/a.md", "body"));
}

// A leading slash does not leave the vault: the path is joined under it.
TEST_F(NoteRevision, ALeadingSlashStaysInsideTheVault) {
  auto revision = note_revision(vault_, "/etc/hostname", "");
  EXPECT_NE(path_half(revision), sha256_hex("/etc/hostname"));
  EXPECT_EQ(path_half(revision), sha256_hex((vault_ / "etc/hostname").native()));
}

}  // namespace
}  // namespace qvl::core
