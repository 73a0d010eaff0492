/*
 * Tests resolve_config_folder, which takes the QVL_CONFIG_DIR override when it is absolute and
 * otherwise builds the bundle folder under XDG_CONFIG_HOME or HOME/.config. Also tests
 * create_config_folder, which makes that folder and its missing parents.
 */
#include "config_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "scoped_env.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

TEST(ResolveConfigFolder, TakesAnAbsoluteOverrideByteForByte) {
  testing::ScopedEnv env;
  // Trailing slashes, doubled slashes and .. are all kept unchanged.
  for (const char* chosen : {"/srv/Settings/", "/srv//x/../y", "/"}) {
    env.set("QVL_CONFIG_DIR", chosen);
    auto folder = resolve_config_folder();
    ASSERT_TRUE(folder) << chosen;
    EXPECT_EQ(folder->native(), chosen);
  }
}

TEST(ResolveConfigFolder, RefusesAnOverrideThatIsNotAbsolute) {
  testing::ScopedEnv env;
  // Empty, relative, ./ and ~ forms all count as not absolute; ~ is not expanded.
  for (const char* chosen : {"", "Settings", "./x", "~/x"}) {
    env.set("QVL_CONFIG_DIR", chosen);
    auto folder = resolve_config_folder();
    ASSERT_FALSE(folder) << chosen;
    EXPECT_EQ(describe(folder.error()), "QVL_CONFIG_DIR 必须是绝对路径") << chosen;
  }
}

TEST(ResolveConfigFolder, OtherwiseJoinsTheBundleToTheUsersConfigurationBase) {
  testing::ScopedEnv env;
  env.unset("QVL_CONFIG_DIR");
  env.set("HOME", "/home/someone");

  env.set("XDG_CONFIG_HOME", "/xdg/config");
  EXPECT_EQ(resolve_config_folder().value(), "/xdg/config/com.pellow.quorvel");

  // An empty or relative XDG_CONFIG_HOME is ignored and HOME/.config is used, the same as when the
  // variable is unset.
  for (const char* ignored : {"", "relative/config"}) {
    env.set("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(resolve_config_folder().value(), "/home/someone/.config/com.pellow.quorvel") << ignored;
  }
  env.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(resolve_config_folder().value(), "/home/someone/.config/com.pellow.quorvel");
}

TEST(CreateConfigFolder, MakesThePrivateFolderWithItsParents) {
  testing::TempDir dir;
  // Even with umask 022, the new parents as well as the final folder must come out as 0700.
  mode_t old_umask = ::umask(022);
  auto made = create_config_folder(dir / "home/.config/com.pellow.quorvel");
  ::umask(old_umask);
  ASSERT_TRUE(made) << describe(made.error());
  for (const char* folder : {"home", "home/.config", "home/.config/com.pellow.quorvel"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
}

}  // namespace
}  // namespace qvl::sys
