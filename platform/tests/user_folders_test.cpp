/*
 * Tests how the user's Documents and home folders are found: read_user_dir is fed user-dirs.dirs
 * text directly, documents_folder runs against a temporary HOME with that file written where it
 * looks, and home_folder is checked with usable and unusable HOME values.
 */
#include "user_folders.h"

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

TEST(ReadUserDir, ReadsTheFormsXdgUserDirsWrites) {
  const std::filesystem::path home = "/home/u";
  struct Case {
    const char* text;
    const char* expected;
  };
  // Each pair is file text and the expected path, empty when nothing usable matches: "$HOME/" and
  // "$HOME" both give "/home/u", a later duplicate line wins ("/b"), "$HOMEWORK/x" is not $HOME
  // plus "WORK/x", and relative, unterminated or unquoted values give nothing.
  for (auto [text, expected] : std::initializer_list<Case>{
           {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
           {"# comment\n  XDG_DOCUMENTS_DIR = \"/data/docs\"\n", "/data/docs"},
           {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/u/My \"Docs\""},
           {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/u"},
           {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u"},
           {"XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", "/b"},
           {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", ""},
           {"XDG_DOCUMENTS_DIRS=\"/x\"\n", ""},
           {"#XDG_DOCUMENTS_DIR=\"/x\"\n", ""},
           {"XDG_DOCUMENTS_DIR=\"relative\"\n", ""},
           {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", ""},
           {"XDG_DOCUMENTS_DIR=\"/unterminated\n", ""},
           {"XDG_DOCUMENTS_DIR=/unquoted\n", ""},
       }) {
    EXPECT_EQ(read_user_dir(text, "XDG_DOCUMENTS_DIR", home), expected) << text;
  }
}

TEST(DocumentsFolder, ComesFromUserDirsElseHomeDocuments) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("HOME", dir.path().string());
  // With XDG_CONFIG_HOME unset and no user-dirs.dirs written yet, the answer is the fallback
  // $HOME/Documents.
  env.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(documents_folder().value(), dir / "Documents");

  dir.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(documents_folder().value(), dir / "Dokumente");

  dir.write("xdg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  // Once XDG_CONFIG_HOME names the xdg folder, its file is read instead of the one in .config.
  env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
  EXPECT_EQ(documents_folder().value(), "/srv/docs");
}

TEST(HomeFolder, FallsBackToThePasswordDatabase) {
  testing::ScopedEnv env;
  env.set("HOME", "/from/env");
  EXPECT_EQ(home_folder().value(), "/from/env");
  // Neither an empty nor a relative HOME may be returned as is; an absolute path must still come
  // back.
  for (const char* unusable : {"", "relative"}) {
    env.set("HOME", unusable);
    auto home = home_folder();
    ASSERT_TRUE(home) << unusable;
    EXPECT_TRUE(home->is_absolute()) << *home;
  }
}

}  // namespace
}  // namespace qvl::sys
