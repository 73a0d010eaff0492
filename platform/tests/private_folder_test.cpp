/*
 * Tests for the private folder helpers. ensure_private_folder creates a folder with mode 0700, or
 * accepts one that already exists when it is a real folder owned by this user and closed to
 * others. A link, a folder others can reach, a folder of another user and a plain file are all
 * refused. user_temp_folder builds such a folder named qvl-<uid> inside TMPDIR.
 */
#include "private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "scoped_env.h"
#include "file_facts.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

using qvl::testing::mode_of;
using qvl::testing::names_in;

TEST(EnsurePrivateFolder, CreatesTheFolder0700AndAcceptsItAgain) {
  testing::TempDir dir;
  // With the umask at 0, the 0700 checked below is the mode the function sets itself, not what a
  // umask left over.
  mode_t old_umask = ::umask(0);
  auto made = ensure_private_folder(dir / "qvl-1");
  ::umask(old_umask);
  ASSERT_TRUE(made) << describe(made.error());
  EXPECT_EQ(*made, dir / "qvl-1");
  EXPECT_EQ(mode_of(dir / "qvl-1"), 0700u);
  EXPECT_TRUE(ensure_private_folder(dir / "qvl-1"));
}

TEST(EnsurePrivateFolder, RefusesWhatAnotherUserCouldReachOrSwap) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  ::chmod((dir / "real").c_str(), 0700);
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  std::filesystem::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  std::filesystem::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 01777);
  dir.write("file", "");
  // Each case is refused: a link even to a 0700 folder, a 0755 folder others can read, a sticky
  // world-writable folder, and a plain file.
  for (const char* name : {"link", "open", "shared", "file"}) {
    auto checked = ensure_private_folder(dir / name);
    ASSERT_FALSE(checked) << name;
    EXPECT_NE(describe(checked.error()).find("is not a private folder of this user"), std::string::npos)
        << describe(checked.error());
  }
  auto missing_parent = ensure_private_folder(dir / "absent/qvl-1");
  ASSERT_FALSE(missing_parent);
  EXPECT_EQ(missing_parent.error().code, ENOENT);
}

TEST(EnsurePrivateFolder, RefusesAFolderOfAnotherUser) {
  testing::TempDir dir;
  std::filesystem::path theirs = dir / "theirs";
  // As root, the test makes a folder and hands it to uid 4242 so another user owns it; anyone else
  // can use / as a folder they do not own.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(theirs);
    ::chmod(theirs.c_str(), 0700);
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
  } else {
    theirs = "/";  // root's, whoever runs the test
  }
  auto checked = ensure_private_folder(theirs);
  ASSERT_FALSE(checked);
  EXPECT_NE(describe(checked.error()).find("another user owns it"), std::string::npos);
}

TEST(UserTempFolder, IsAPrivateFolderNamedByTheUidInTmpdir) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("TMPDIR", dir.path().string());
  auto folder = user_temp_folder();
  ASSERT_TRUE(folder) << describe(folder.error());
  EXPECT_EQ(*folder, dir / ("qvl-" + std::to_string(::geteuid())));
  EXPECT_EQ(mode_of(*folder), 0700u);

  // A relative TMPDIR is not used, and temp_folder falls back to /tmp.
  env.set("TMPDIR", "relative");
  EXPECT_EQ(temp_folder(), "/tmp");
}

}  // namespace
}  // namespace qvl::sys
