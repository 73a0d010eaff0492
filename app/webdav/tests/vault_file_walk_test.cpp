/*
 * Tests the vault walk and the change fingerprint. One vault is filled with notes, skipped
 * folders, temporary files and symbolic links of several kinds, and collect_vault_files must list
 * each real file exactly once, with an absolute path lying under the vault. file_fingerprint is
 * checked against a size and write time set by the test.
 */
#include "webdav/vault_file_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "temp_dir.h"

namespace qvl::app {
namespace {

// The paths are sorted so the check does not depend on the order in which the walk visits
// directories.
std::vector<std::string> relatives(const std::vector<VaultFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.relative);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CollectVaultFiles, ListsEveryRealFileOnceUnderItsOwnPath) {
  testing::TempDir dir;
  const auto vault = dir.path() / "vault";
  testing::TempDir outside;
  outside.write("secret.md", "x");
  for (const char* name : {"a/b/c.md", ".quorvel-order.json", ".git/config", "node_modules/m.js", "dist/d.js",
                           "sub/.hidden/h.md", "assets/img.png", "a/.qvl-write-00000000-0000-4000-8000-000000000000.tmp",
                           ".quorvel/diagrams/index.json", ".quorvel/diagrams/flow/1/flow.gif", "sub/.quorvel/x.md"}) {
    dir.write(std::string("vault/") + name, "x");
  }
  // One link leads out of the vault and one loops back to its own ancestor; neither may add files
  // or keep the walk going forever.
  std::filesystem::create_directory_symlink(outside.path(), vault / "out");
  std::filesystem::create_directory_symlink(vault / "a", vault / "a" / "b" / "loop");
  // Links into the vault under names listed before and after what they lead to: none of
  // them moves a file away from its own path or sends it twice.
  for (const char* name : {"0-link-in", "A-inside", "inside", "zz-inside"}) {
    std::filesystem::create_directory_symlink(vault / "a", vault / name);
  }
  // A dangling file link and a link to a file that is already listed are both left out, so c.md
  // appears only under a/b.
  std::filesystem::create_symlink(vault / "missing.md", vault / "dangling.md");
  std::filesystem::create_symlink(vault / "a" / "b" / "c.md", vault / "alias.md");

  std::vector<VaultFile> files;
  ASSERT_TRUE(collect_vault_files(vault, files));
  // The order file and the files under the top-level .quorvel/diagrams are kept. Dropped are .git,
  // node_modules, dist, hidden folders, the .qvl-write temporary file, and a .quorvel folder below
  // the top.
  EXPECT_EQ(relatives(files), (std::vector<std::string>{".quorvel-order.json", ".quorvel/diagrams/flow/1/flow.gif",
                                                        ".quorvel/diagrams/index.json", "a/b/c.md", "assets/img.png"}));
  for (const auto& file : files) EXPECT_EQ(file.absolute, vault / file.relative);
}

TEST(FileFingerprint, FollowsSizeAndTime) {
  testing::TempDir dir;
  auto file = dir.write("a.md", "abc");
  const auto t = std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1000)));
  std::filesystem::last_write_time(file, t);
  // The expected value is size 3 plus 31 times the write time, with 1000 s counted as 10^12 units;
  // a missing file gives 0.
  EXPECT_EQ(file_fingerprint(file), 3u + 31u * 1000000000000u);
  EXPECT_EQ(file_fingerprint(dir.path() / "none.md"), 0u);
}

}  // namespace
}  // namespace qvl::app
