#include "asset_scope.h"

#include <gtest/gtest.h>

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
  std::vector<fs::path> scopes{dir / "home"};
  auto encoded = (dir / "home").string() + "/%E5%9B%BE%E7%89%87/a%20b.png";

  auto served = resolve_asset_path(encoded, scopes);
  ASSERT_TRUE(served) << sys::describe(served.error());
  EXPECT_EQ(*served, inside);

  for (const auto& refused : std::vector<std::string>{
           (dir / "outside/secret.txt").string(), (dir / "home/leak.txt").string(),
           (dir / "home/../outside/secret.txt").string(), (dir / "home/folder").string(),
           (dir / "home/a%00.png").string(), (dir / "home/%zz").string(), (dir / "home/%4").string(),
           "relative/a.png", (dir / "home/missing.png").string()}) {
    EXPECT_FALSE(resolve_asset_path(refused, scopes)) << refused;
  }
}

TEST(AssetScope, NamesTypesByExtension) {
  EXPECT_EQ(mime_type_for("/a/B.PNG"), "image/png");
  EXPECT_EQ(mime_type_for("/a/b.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/a/b"), "application/octet-stream");
}

}  // namespace
}  // namespace qvl::shell
