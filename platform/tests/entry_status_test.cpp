/*
 * Tests entry_kind, file_size and modified_time on plain paths. Also tests remove_entry and
 * remove_tree, which act on links rather than following them, and drop_group_other_bits, which
 * changes only regular files.
 */
#include "entry_status.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "permission_bits.h"
#include "remove_entry.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

namespace fs = std::filesystem;

TEST(EntryStatus, TellsWhatIsThereWithOrWithoutTheLink) {
  testing::TempDir dir;
  dir.write("file", "12345");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    // kAsIs reports a link as a link; kFollow reports what it leads to.
    LinkAtName link;
    std::optional<EntryKind> kind;
  };
  for (const auto& c : std::vector<Case>{
           {"file", LinkAtName::kAsIs, EntryKind::regular},
           {"folder", LinkAtName::kAsIs, EntryKind::directory},
           {"link", LinkAtName::kAsIs, EntryKind::symlink},
           {"link", LinkAtName::kFollow, EntryKind::directory},
           {"pipe", LinkAtName::kAsIs, EntryKind::other},
           {"absent", LinkAtName::kAsIs, std::nullopt},
           {"file/below", LinkAtName::kFollow, std::nullopt},
       }) {
    // A missing name and a name below a regular file both succeed with no kind rather than
    // failing.
    auto kind = entry_kind(dir / c.name, c.link);
    ASSERT_TRUE(kind) << c.name;
    EXPECT_EQ(*kind, c.kind) << c.name;
  }
  EXPECT_EQ(sys::file_size(dir / "file").value(), 5u);
  // The modification time must equal the one std::filesystem reads.
  EXPECT_EQ(sys::modified_time(dir / "file").value(), fs::last_write_time(dir / "file"));
  // Unlike entry_kind, file_size reports a missing file as an ENOENT error.
  EXPECT_EQ(sys::file_size(dir / "absent").error().code, ENOENT);
}

TEST(RemoveEntry, RemovesTheNameNeverWhatALinkLeadsTo) {
  testing::TempDir dir;
  dir.write("kept/a.md", "a");
  dir.write("tree/x/y.md", "y");
  fs::create_directory_symlink(dir / "kept", dir / "tree/link");
  fs::create_directory_symlink(dir / "kept", dir / "link");
  ASSERT_TRUE(remove_entry(dir / "link"));
  ASSERT_TRUE(remove_entry(dir / "link"));  // nothing there
  // The tree goes, but kept/a.md, reachable from inside it through tree/link, survives.
  ASSERT_TRUE(remove_tree(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(dir.read("kept/a.md"), "a");
  // remove_entry does not empty a folder, so a non-empty one fails with ENOTEMPTY.
  EXPECT_EQ(remove_entry(dir / "kept").error().code, ENOTEMPTY);
}

TEST(DropGroupOtherBits, NarrowsARegularFileOnly) {
  testing::TempDir dir;
  dir.write("grant", "g");
  ASSERT_EQ(::chmod((dir / "grant").c_str(), 0664), 0);
  dir.write("other", "o");
  ASSERT_EQ(::chmod((dir / "other").c_str(), 0644), 0);
  fs::create_symlink(dir / "other", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);

  // 0664 becomes 0600: the group and other bits go, the owner bits stay.
  ASSERT_TRUE(drop_group_other_bits(dir / "grant"));
  EXPECT_EQ(fs::status(dir / "grant").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // A link, a fifo and a missing name all succeed without change.
  for (const char* untouched : {"link", "pipe", "absent"}) EXPECT_TRUE(drop_group_other_bits(dir / untouched));
  // other still has its read bit, so the call on link did not follow it.
  EXPECT_EQ(fs::status(dir / "other").permissions() & fs::perms::others_read, fs::perms::others_read);
}

}  // namespace
}  // namespace qvl::sys
