/*
 * Checks resolve_asset_path against real files in a temporary folder. Percent-encoded paths are
 * decoded and served when they resolve to a regular file inside a scope. Symlinks leading out,
 * parent steps, folders, bad escapes, relative paths and missing paths are refused. A second test
 * covers the home's hidden entries, the config folder, the print folder and the open vault given
 * as third argument. A third maps extensions to MIME types regardless of case.
 */
#include "shell-core/asset_scope.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "temp_dir.h"

namespace qvl::shell {
namespace {

namespace fs = std::filesystem;

TEST(AssetScope, ServesOnlyRegularFilesThatResolveInsideTheScopes) {
  testing::TempDir dir;
  auto inside = dir.write("home/图片/a b.png", "png");
  dir.write("outside/secret.txt", "secret");
  fs::create_symlink(dir / "outside/secret.txt", dir / "home/leak.txt");
  fs::create_directories(dir / "home/folder");
  AssetScope scopes{{dir / "home"}, {}, {}};
  // The folder and file names are written percent-encoded here, so a match with `inside` shows
  // that the escapes are decoded before the path is looked up.
  auto encoded = (dir / "home").string() + "/%E5%9B%BE%E7%89%87/a%20b.png";

  auto served = resolve_asset_path(encoded, scopes);
  ASSERT_TRUE(served) << sys::describe(served.error());
  EXPECT_EQ(*served, inside);

  // Each path hits a different refusal: outside the scope, a symlink pointing out, a .. step, a
  // folder, an encoded NUL, two malformed escapes, a relative path and a file that does not exist.
  for (const auto& refused : std::vector<std::string>{
           (dir / "outside/secret.txt").string(), (dir / "home/leak.txt").string(),
           (dir / "home/../outside/secret.txt").string(), (dir / "home/folder").string(),
           (dir / "home/a%00.png").string(), (dir / "home/%zz").string(), (dir / "home/%4").string(),
           "relative/a.png", (dir / "home/missing.png").string()}) {
    EXPECT_FALSE(resolve_asset_path(refused, scopes)) << refused;
  }
}

TEST(AssetScope, KeepsSecretsOutAndTheOpenVaultIn) {
  testing::TempDir dir;
  fs::path home = dir / "home";
  for (const char* file : {"pics/a.png", "Documents/.git/a.png", "Documents/quorvel-config/agent-access.json",
                           ".ssh/id_rsa", ".netrc", ".cache/other.png", ".cache/com.pellow.quorvel/print/print-1.html",
                           ".notes/vault/a.png"}) {
    dir.write("home/" + std::string(file), "x");
  }
  dir.write("elsewhere/vault/assets/a.png", "x");
  fs::create_symlink(home / ".ssh/id_rsa", home / "pics/key.png");
  // Besides the two served roots (the home and the print folder), the home and the config folder
  // are passed; the cases below show entries under the latter refused although the home is a root.
  AssetScope scope{{home, home / ".cache/com.pellow.quorvel/print"}, home, home / "Documents/quorvel-config"};
  fs::path outside_vault = dir / "elsewhere/vault";

  for (auto [file, vault, served] : std::vector<std::tuple<fs::path, fs::path, bool>>{
           {home / "pics/a.png", {}, true},
           // Only the home's own hidden entries are kept out, not every dotted folder.
           {home / "Documents/.git/a.png", {}, true},
           {home / ".ssh/id_rsa", {}, false},
           {home / ".netrc", {}, false},
           {home / "pics/key.png", {}, false},
           {home / "Documents/quorvel-config/agent-access.json", {}, false},
           // The print pages' folder is served although it lies in ~/.cache; the rest is not.
           {home / ".cache/com.pellow.quorvel/print/print-1.html", {}, true},
           {home / ".cache/other.png", {}, false},
           // The open vault, wherever it is.
           {outside_vault / "assets/a.png", outside_vault, true},
           {outside_vault / "assets/a.png", {}, false},
           {home / ".notes/vault/a.png", home / ".notes/vault", true},
           {home / ".notes/vault/a.png", {}, false},
           // A vault at the home serves no more than the home does.
           {home / ".ssh/id_rsa", home, false},
           {home / "Documents/quorvel-config/agent-access.json", home, false}}) {
    // The third argument is the open vault, none when empty; the last cases show that a vault at
    // the home lifts none of the home's exclusions.
    auto answer = resolve_asset_path(file.native(), scope, vault);
    EXPECT_EQ(answer.has_value(), served) << file << " vault " << vault;
  }
}

TEST(AssetScope, NamesTypesByExtension) {
  EXPECT_EQ(mime_type_for("/a/B.PNG"), "image/png");
  EXPECT_EQ(mime_type_for("/a/b.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/a/b"), "application/octet-stream");
}

}  // namespace
}  // namespace qvl::shell
