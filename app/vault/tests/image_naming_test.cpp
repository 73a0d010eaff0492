/*
 * Checks the rules for copying an image into a vault: which extensions give a stored type, how a
 * file name is cut down to a stem and given a counter, and where a note's assets folder sits.
 */
#include "vault/image_naming.h"

#include <gtest/gtest.h>

namespace qvl::app {
namespace {

TEST(ImageNaming, TypeFromTheExtension) {
  // Case is ignored and jpeg folds to jpg. An unlisted extension, a name with no extension, or an
  // invalid byte before the extension gives no type.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a.PNG", "png"}, {"a.jpeg", "jpg"}, {"a.JPG", "jpg"},  {"a.gif", "gif"}, {"a.webp", "webp"},
      {"a.Svg", "svg"}, {"a.bmp", "bmp"},  {"a.tiff", std::nullopt}, {"a", std::nullopt}, {"a.\xFFpng", std::nullopt},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(supported_image_extension(name), type) << name;
}

TEST(ImageNaming, StemCleanedAndCut) {
  const std::string fifty(50, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"dir/photo.PNG", "photo"},
      {fifty + ".png", std::string(40, 'x')},
      {"a*b?c|d<e>f\"g\\h:i.png", "abcdefghi"},
      {"\\*?.png", "image"},
      {"\xFF.png", "image"},
      {std::string(45, '\xE5') + ".png", "image"},
      {"图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片.png",
       "图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片图片"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(copied_image_stem(name), stem) << name;
  // A counter of 0 adds no suffix, while 2 adds "-2" before the extension.
  EXPECT_EQ(copied_image_name("a b", "png", 0), "a b.png");
  EXPECT_EQ(copied_image_name("x", "jpg", 2), "x-2.jpg");
}

TEST(ImageNaming, AssetsBesideTheNote) {
  const std::filesystem::path root = "/v";
  EXPECT_EQ(note_assets_dir(root, "n.md"), "/v/assets");
  EXPECT_EQ(note_assets_dir(root, "a/b/c.md"), "/v/a/b/assets");
  EXPECT_EQ(note_assets_dir(root, "/n.md"), "/v/assets");
}

}  // namespace
}  // namespace qvl::app
