/*
 * Tests resolve_relative_path against a real vault that LinkedVault builds on disk, and
 * normalise_relative_path on its own. Input is normalised once: backslashes become "/", inner "."
 * parts and repeated "/" are dropped, and a trailing "/" is trimmed. Any "..", a leading "." or
 * "/", a drive, a ":" or a device prefix is refused as INVALID_PATH. Symbolic links are then
 * checked, and one leading out of the vault, dangling or not, gives PERMISSION_DENIED.
 */
#include "vault/relative_path.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Compared exactly against the faults, so these texts must match the resolver's messages byte for
// byte.
const std::string kOnlyInside = "仅允许笔记库内相对路径，不允许 .. 或设备路径";
const std::string kLinkOut = "路径链接指向笔记库之外";

// A vault beside an outside folder and a sibling whose name begins with the vault's,
// with links that stay inside, lead out, and lead nowhere.
struct LinkedVault {
  TempDir dir;
  fs::path root = dir / "vault";
  CanonicalVault vault;

  // Members are initialised in declaration order, so dir and root exist before make() runs, and
  // canonical_vault sees every link already in place.
  LinkedVault() : vault(make()) {}

  CanonicalVault make() {
    dir.write("vault/notes/a.md", "a");
    dir.write("outside/secret.md", "s");
    dir.write("vault2/x.md", "x");
    fs::create_directory_symlink(root / "notes", root / "in-link");
    fs::create_directory_symlink(dir / "outside", root / "out-link");
    // "vault2" starts with the vault's own name, so only a comparison by whole path components
    // keeps it outside.
    fs::create_directory_symlink(dir / "vault2", root / "sibling");
    fs::create_directory_symlink(dir / "missing", root / "dangling");
    fs::create_symlink(root / "loop", root / "loop");
    fs::create_symlink(root / "notes/a.md", root / "notes/a-link.md");
    fs::create_symlink(dir / "outside/secret.md", root / "notes/out.md");
    // Dangling, but its folder exists outside: a write that followed it would land there.
    fs::create_symlink(dir / "outside/new.md", root / "notes/dangling.md");
    return canonical_vault(root).value();
  }
};

TEST(ResolveRelativePath, OneTableOnARealVault) {
  LinkedVault v;
  struct Case {
    std::string input;
    std::string relative;  // the normalised path when accepted
    std::string code;      // else the refusal
    std::string message;
  };
  // The explicit length keeps the embedded NUL; from the literal alone the string would end at
  // "notes/a".
  const std::string nul_path("notes/a\0.md", 11);
  // "in-link/new/x.md" is accepted because an inside link may lead to a part that does not exist
  // yet; "in-link/../../outside/secret.md" fails on its ".." before any link is followed.
  const std::vector<Case> cases{
      // accepted, normalised once
      {"notes/a.md", "notes/a.md", "", ""},
      {"notes\\a.md", "notes/a.md", "", ""},
      {"a/./b.md", "a/b.md", "", ""},
      {"a//b.md", "a/b.md", "", ""},
      {"notes/", "notes", "", ""},
      {"new/deeper/x.md", "new/deeper/x.md", "", ""},
      {"日记/今天.md", "日记/今天.md", "", ""},
      {"in-link/a.md", "in-link/a.md", "", ""},
      {"in-link/new/x.md", "in-link/new/x.md", "", ""},
      {"notes/a-link.md", "notes/a-link.md", "", ""},
      {"notes/a.md/x.md", "notes/a.md/x.md", "", ""},  // the writer finds out
      // empty, climbing, absolute, drive and device forms
      {"", "", "INVALID_PATH", "路径不能为空"},
      {"../a.md", "", "INVALID_PATH", kOnlyInside},
      {"a/../b.md", "", "INVALID_PATH", kOnlyInside},
      {"a/..", "", "INVALID_PATH", kOnlyInside},
      {"..\\a.md", "", "INVALID_PATH", kOnlyInside},
      {"./a.md", "", "INVALID_PATH", kOnlyInside},
      {".", "", "INVALID_PATH", kOnlyInside},
      {"/a.md", "", "INVALID_PATH", kOnlyInside},
      {"/etc/passwd", "", "INVALID_PATH", kOnlyInside},
      {"\\a.md", "", "INVALID_PATH", kOnlyInside},
      {"C:a.md", "", "INVALID_PATH", kOnlyInside},
      {"C:\\a.md", "", "INVALID_PATH", kOnlyInside},
      {"a.md:x", "", "INVALID_PATH", kOnlyInside},
      {"file:///etc/passwd", "", "INVALID_PATH", kOnlyInside},
      {"\\\\server\\share\\a.md", "", "INVALID_PATH", kOnlyInside},
      {"\\\\?\\C:\\a.md", "", "INVALID_PATH", kOnlyInside},
      {"\\\\.\\pipe\\x", "", "INVALID_PATH", kOnlyInside},
      {nul_path, "", "INVALID_PATH", "无效路径"},
      {"notes/\xFF.md", "", "INVALID_PATH", "无效路径"},
      // links
      {"out-link", "", "PERMISSION_DENIED", kLinkOut},
      {"out-link/secret.md", "", "PERMISSION_DENIED", kLinkOut},
      {"out-link/new/x.md", "", "PERMISSION_DENIED", kLinkOut},
      {"in-link/../../outside/secret.md", "", "INVALID_PATH", kOnlyInside},
      {"sibling/x.md", "", "PERMISSION_DENIED", kLinkOut},
      {"notes/out.md", "", "PERMISSION_DENIED", kLinkOut},
      {"notes/dangling.md", "", "PERMISSION_DENIED", kLinkOut},
      {"dangling/x.md", "", "PERMISSION_DENIED", kLinkOut},
      // A loop leads nowhere at all, inside the vault or out of it.
      {"loop", "", "PERMISSION_DENIED", "路径链接无法解析"},
      {"loop/x.md", "", "PERMISSION_DENIED", "路径链接无法解析"},
  };
  for (const Case& c : cases) {
    auto r = resolve_relative_path(v.vault, c.input);
    if (c.code.empty()) {
      ASSERT_TRUE(r) << c.input << ": " << r.error().message;
      EXPECT_EQ(r->relative, c.relative) << c.input;
      // full is the vault root joined with the normalised text, not the link's target, so
      // "in-link/a.md" stays under "in-link".
      EXPECT_EQ(r->full, v.root / c.relative) << c.input;
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error(), new_fault(c.code, c.message)) << c.input;
    }
  }
}

TEST(ResolveRelativePath, AVanishedVaultHoldsNothing) {
  TempDir dir;
  fs::create_directories(dir / "vault");
  CanonicalVault vault = canonical_vault(dir / "vault").value();
  // The vault was canonicalised while it existed; once it is removed, resolving fails with the
  // same invalid-path fault as a NUL byte.
  fs::remove(dir / "vault");
  auto r = resolve_relative_path(vault, "a/b.md");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), new_fault("INVALID_PATH", "无效路径"));
}

TEST(NormaliseRelativePath, GivesOneTextForEverySpelling) {
  // Needs no vault on disk: only separators, "." parts and a trailing separator differ.
  for (std::string spelling : {"a/b.md", "a\\b.md", "a//b.md", "a/./b.md", "a/b.md/", "a\\.\\b.md\\"}) {
    auto r = normalise_relative_path(spelling);
    ASSERT_TRUE(r) << spelling;
    EXPECT_EQ(*r, "a/b.md") << spelling;
  }
}

}  // namespace
}  // namespace qvl::core
