/*
 * Tests resolve_change_path, which turns a change target into an absolute path. Text beginning
 * exactly with "@external:" must name an existing absolute path that, with links and ".."
 * resolved, lies inside a folder listed in config/agent-access.json; anything else follows the
 * vault-relative rules. ExternalFixture builds a vault, a granted-looking folder "ext", its prefix
 * sibling "ext2" and links crossing between "ext" and "other", while grant_external writes the
 * access file that each call reads afresh.
 */
#include "vault/resolve_change_path.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault/access.h"
#include "base/json_writer.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct ExternalFixture {
  TempDir dir;
  fs::path config = dir / "config";
  // Initialised after dir and config in declaration order, so make_vault can write under dir.
  CanonicalVault vault = make_vault();

  CanonicalVault make_vault() {
    dir.write("vault/notes/a.md", "a");
    dir.write("ext/a.md", "a");
    dir.write("ext/sub/b.md", "b");
    dir.write("ext2/b.md", "b");  // beside "ext", its name beginning with it
    dir.write("other/c.md", "c");
    fs::create_symlink(dir / "other/c.md", dir / "ext/leads-out.md");
    fs::create_symlink(dir / "ext/a.md", dir / "other/leads-in.md");
    return canonical_vault(dir / "vault").value();
  }

  void grant_external(std::vector<std::string> folders) {
    Access a = default_access();
    a.enabled = true;
    a.vault_path = vault.text();
    a.external_directories = std::move(folders);
    // Written by hand: a grant from before the absolute-folder rule may hold anything.
    dir.write("config/agent-access.json", pretty_json(access_to_value(a)));
  }

  std::string external(const fs::path& target) const { return "@external:" + target.string(); }
};

TEST(ResolveChangePath, ExternalTargetsMustLieInAnAuthorisedFolder) {
  ExternalFixture f;
  // A folder that does not exist comes first, and "ext/a.md" is still accepted, so a missing entry
  // does not stop later entries from being checked.
  f.grant_external({(f.dir / "missing").string(), (f.dir / "ext").string()});
  struct Case {
    std::string change;
    fs::path answer;  // when accepted
    Fault refusal;
  };
  const Fault not_authorised{"EXTERNAL_SYNC_AUTH_REQUIRED", "外部同步源目录未授权"};
  // "other/leads-in.md" links into "ext" and is accepted as "ext/a.md", while "ext/leads-out.md"
  // links out and is refused; a missing file under "ext" fails with the system's IO_ERROR instead
  // of a grant refusal.
  const std::vector<Case> cases{
      {f.external(f.dir / "ext/a.md"), f.dir / "ext/a.md", {}},
      {f.external(f.dir / "ext/sub/../sub/b.md"), f.dir / "ext/sub/b.md", {}},
      {f.external(f.dir / "other/leads-in.md"), f.dir / "ext/a.md", {}},
      {"notes/a.md", f.dir / "vault/notes/a.md", {}},
      {f.external(f.dir / "ext/none.md"), {}, {"IO_ERROR", "No such file or directory (os error 2)"}},
      {f.external(f.dir / "ext2/b.md"), {}, not_authorised},
      {f.external(f.dir / "other/c.md"), {}, not_authorised},
      {f.external(f.dir / "ext/leads-out.md"), {}, not_authorised},
      {f.external(f.dir / "vault/notes/a.md"), {}, not_authorised},
      {"@external:ext/a.md", {}, {"INVALID_PATH", "无效路径"}},
      {"@external:", {}, {"INVALID_PATH", "无效路径"}},
      {f.external(f.dir / "ext/a.md") + std::string("\0x", 2), {}, {"INVALID_PATH", "无效路径"}},
      // The prefix is exact; anything else is a vault-relative path, and ":" is refused there.
      {"@External:" + (f.dir / "ext/a.md").string(), {},
       {"INVALID_PATH", "仅允许笔记库内相对路径，不允许 .. 或设备路径"}},
      {"../ext/a.md", {}, {"INVALID_PATH", "仅允许笔记库内相对路径，不允许 .. 或设备路径"}},
  };
  for (const Case& c : cases) {
    auto r = resolve_change_path(f.config, f.vault, c.change);
    if (!c.answer.empty()) {
      ASSERT_TRUE(r) << c.change << ": " << r.error().message;
      EXPECT_EQ(*r, c.answer) << c.change;
    } else {
      ASSERT_FALSE(r) << c.change;
      EXPECT_EQ(r.error(), c.refusal) << c.change;
    }
  }
}

TEST(ResolveChangePath, TheGrantDecidesEveryTime) {
  ExternalFixture f;
  std::string target = f.external(f.dir / "ext/a.md");
  auto none = resolve_change_path(f.config, f.vault, target);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "EXTERNAL_SYNC_AUTH_REQUIRED");

  // A truncated object turns the next call into CONFIG_ERROR, so the file is read again on each
  // call.
  f.dir.write("config/agent-access.json", "{");
  auto broken = resolve_change_path(f.config, f.vault, target);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "CONFIG_ERROR");
}

// A relative folder in the grant would name a different folder in each program; it
// authorises nothing, whatever the current folder is.
TEST(ResolveChangePath, SkipsRelativeFoldersOfTheGrant) {
  ExternalFixture f;
  f.grant_external({"ext"});
  fs::path previous = fs::current_path();
  // From this folder "ext" would name the real granted folder, so the refusal shows relative
  // entries are skipped, not just left unresolved.
  fs::current_path(f.dir.path());
  auto r = resolve_change_path(f.config, f.vault, f.external(f.dir / "ext/a.md"));
  // Restored before the assertions, which return early on failure and would otherwise leave the
  // current folder pointing into the temporary one.
  fs::current_path(previous);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "EXTERNAL_SYNC_AUTH_REQUIRED");
}

}  // namespace
}  // namespace qvl::core
