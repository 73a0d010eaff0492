/*
 * Tests the check that decides which image and media references in a note's body may stand, and
 * the export resolver that builds on it. Each test builds a fresh PolicyVault on disk. It then
 * runs note texts for notes/n.md through check_body_images and compares the fault, code and
 * message alike, with the one expected. The files on disk cover real images, a mislabelled image,
 * a non-image, an oversized file, links that lead outside the vault or the granted folder, and a
 * folder name with a space. The last test runs resolve_note_assets, which also needs every
 * referenced file to exist.
 */
#include "images/body_image_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fault_printing.h"
#include "base/base64.h"
#include "image_fixtures.h"
#include "images/image_limits.h"
#include "export/note_assets.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
namespace images = qvl::testing::images;

// A vault beside an authorised image folder and a folder nobody authorised, with the
// note notes/n.md, some images and links that lead out of where they seem to be.
struct PolicyVault {
  qvl::testing::TempDir dir;
  // Absolute references and the grant list are built from this real path, so they name files that
  // exist.
  std::string root = dir.path().native();
  // Only pics is granted; secret stays ungranted so that references and links into it can be
  // refused.
  std::vector<std::string> image_directories = {root + "/pics"};
  // Set last in the constructor, once every file and link is in place.
  std::optional<CanonicalVault> vault;

  PolicyVault() {
    dir.write("vault/notes/ok.png", images::png(4, 4));
    dir.write("vault/notes/photo.png", images::jpeg(8, 8));  // a JPEG under a PNG's name
    dir.write("vault/notes/fake.png", "not an image at all");
    // Twelve bytes that start like an MP4 container. The length is passed so that the leading zero
    // bytes do not end the string.
    dir.write("vault/notes/clip.mp4", std::string("\0\0\0\x18" "ftypmp42", 12));
    dir.write("vault/my pics/x.png", images::gif(3, 3, {{3, 3}}));
    fs::create_directories(dir / "vault/notes/sub");
    // dir.write returns the file's path, which resize_file grows to one byte past kMaxImageBytes
    // without the bytes being written.
    fs::resize_file(dir.write("vault/notes/big.png", ""), kMaxImageBytes + 1);
    dir.write("pics/p.png", images::bmp(5, 5));
    dir.write("secret/s.png", images::png(2, 2));
    // Two file links and one folder link, all leading into secret: one from the granted folder and
    // two from inside the vault.
    fs::create_symlink(dir / "secret/s.png", dir / "pics/link.png");
    fs::create_symlink(dir / "secret/s.png", dir / "vault/notes/out.png");
    fs::create_directory_symlink(dir / "secret", dir / "vault/notes/outdir");
    vault = *canonical_vault(dir / "vault");
  }

  // Every single-text case goes through here, so relative references resolve against notes.
  // previous is an older text whose references may pass again.
  Result<void> check(std::string_view text, std::optional<std::string_view> previous = std::nullopt) const {
    return check_body_images(image_directories, *vault, "notes/n.md", text, previous);
  }
};

struct PolicyCase {
  std::string text;
  std::optional<Fault> fault;  // none: the text passes
};

// Wraps the fault in an optional so that case tables can list expected faults and std::nullopt
// side by side.
std::optional<Fault> refused(std::string_view code, std::string_view message) { return new_fault(code, message); }

// Cases run in table order. An unexpected pass stops the rest of that table, because ASSERT_FALSE
// returns from this helper.
void expect_cases(const PolicyVault& v, const std::vector<PolicyCase>& cases) {
  for (const PolicyCase& c : cases) {
    auto result = v.check(c.text);
    if (!c.fault) {
      // The streamed message is built only when the expectation fails, that is when result holds a
      // fault, so reading error() there is valid.
      EXPECT_TRUE(result) << c.text << " -> " << result.error().code << " " << result.error().message;
    } else {
      ASSERT_FALSE(result) << c.text << " passed";
      EXPECT_EQ(result.error(), *c.fault) << c.text;
    }
  }
}

// The tests compare these messages whole, so any change of wording in the policy must be made here
// too.
const std::string kRemote = "MCP 不获取远程或编码 HTML 图片，请通过 insert_image 插入授权图片";
const std::string kUnsupported = "MCP 不支持此 HTML 媒体，请使用 insert_image";
const std::string kOutsideRoots = "正文图片指向未授权目录";
const std::string kLinkOutOfRoots = "图片链接越出授权目录";

TEST(CheckBodyImages, LocalRemoteAndEncodedReferences) {
  PolicyVault v;
  // missing.png and sub pass: the policy alone does not demand that a file exist. x%2541.png still
  // holds an escape after one decoding and is refused like a remote reference, and %FF decodes to
  // bytes that are not UTF-8.
  expect_cases(v, {
      {"![](ok.png)", std::nullopt},
      {"![a](./ok.png \"title\")", std::nullopt},
      {"![](photo.png)", std::nullopt},  // the bytes decide, not the name
      {"![](fake.png)", refused("INVALID_IMAGE", "不是可识别的图片")},
      {"![](big.png)", refused("INVALID_IMAGE", "图片超过 20 MiB")},
      {"![](missing.png)", std::nullopt},
      {"![](sub)", std::nullopt},
      {"![](../my%20pics/x.png)", std::nullopt},
      {"![](%E5%9B%BE.png)", std::nullopt},
      {"![](%FF.png)", refused("INVALID_PATH", "图片路径不是 UTF-8")},
      {"![](x%2541.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kRemote)},
      {"![](https://example.com/a.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kRemote)},
      {"![](https%3A//example.com/a.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kRemote)},
      {"![](asset:7f3a)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kRemote)},
      {"![](out.png)", refused("PERMISSION_DENIED", "路径链接指向笔记库之外")},
      {"![](outdir/s.png)", refused("PERMISSION_DENIED", "路径链接指向笔记库之外")},
      {"![](../../x.png)", refused("INVALID_PATH", "附件引用越出笔记库")},
      {"![](C:/x.png)", refused("INVALID_PATH", "不支持绝对附件路径")},
      // Code is no reference.
      {"`![](https://example.com/a.png)`\n\n```\n![](fake.png)\n```\n", std::nullopt},
      // The first failure in document order is the answer.
      {"![](ok.png) ![](fake.png) ![](https://example.com/a.png)", refused("INVALID_IMAGE", "不是可识别的图片")},
  });
}

TEST(CheckBodyImages, AbsoluteReferencesStayInTheVaultAndTheImageFolders) {
  PolicyVault v;
  const std::string& r = v.root;
  // A missing file below a granted folder or the vault gives IO_ERROR here, whereas a relative
  // missing.png passes, because absolute references are resolved on the file system.
  expect_cases(v, {
      {"![](" + r + "/pics/p.png)", std::nullopt},
      {"![](" + r + "/vault/notes/ok.png)", std::nullopt},
      {"![](" + r + "/vault/notes/fake.png)", refused("INVALID_IMAGE", "不是可识别的图片")},
      {"![](" + r + "/secret/s.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kOutsideRoots)},
      {"![](/home/u/secret.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kOutsideRoots)},
      // The folder itself is not below it; a sibling whose name starts like it is not either.
      {"![](" + r + "/pics)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kOutsideRoots)},
      {"![](" + r + "/pics2/p.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kOutsideRoots)},
      // Written below the folder, but the canonical path is elsewhere.
      {"![](" + r + "/pics/link.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kLinkOutOfRoots)},
      {"![](" + r + "/pics/../secret/s.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kLinkOutOfRoots)},
      // Letter case does not matter to the text test; the file system then has its say.
      {"![](" + r + "/PICS/p.png)", refused("IO_ERROR", "No such file or directory (os error 2)")},
      {"![](" + r + "/vault/notes/missing.png)", refused("IO_ERROR", "No such file or directory (os error 2)")},
      {"![](" + r + "%2Fsecret%2Fs.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kOutsideRoots)},
  });

  // A grant folder written with a trailing "/" is the same root.
  v.image_directories = {r + "/pics/"};
  // The grant entry is compared as a folder, not as raw text.
  EXPECT_TRUE(v.check("![](" + r + "/pics/p.png)"));
  // A relative grant entry is no root at all.
  v.image_directories = {"pics"};
  // The picture that passed above is now outside every root, since the only entry is relative.
  EXPECT_EQ(v.check("![](" + r + "/pics/p.png)").error(), new_fault("EXTERNAL_ASSET_AUTH_REQUIRED", kOutsideRoots));
}

TEST(CheckBodyImages, InlineImages) {
  PolicyVault v;
  std::string png = images::png(3, 3);
  // Base64 pads only when the length is not a multiple of 3: for example, 69 bytes become 70, and
  // 70 mod 3 is 1, which gives "==" at the end.
  if (png.size() % 3 == 0) png += '\0';  // bytes after IEND are never read; now the Base64 is padded
  std::string encoded = base64_encode(png);
  ASSERT_TRUE(encoded.ends_with('='));
  // Cutting at the first '=' drops the padding, and the unpadded form must be refused.
  std::string unpadded = encoded.substr(0, encoded.find('='));
  // The 29360129 'A's stand for about 29360129 × 3 / 4 ≈ 22020096 bytes, that is 21 MiB, above the
  // 20 MiB the message names. The size fault comes back rather than the invalid-inline one,
  // although that length is no multiple of 4.
  expect_cases(v, {
      {"![](data:image/png;base64," + encoded + ")", std::nullopt},
      // The media type is not examined: the bytes are.
      {"![](data:image/gif;base64," + encoded + ")", std::nullopt},
      {"![](data:image/png;base64)", refused("INVALID_IMAGE", "无效内嵌图片")},
      {"![](data:image/png;base64," + unpadded + ")", refused("INVALID_IMAGE", "无效内嵌图片")},
      {"![](data:image/png;base64," + base64_encode("hello, world") + ")", refused("INVALID_IMAGE", "不是可识别的图片")},
      {"<img src=\"data:image/png;base64," + std::string(29360129, 'A') + "\">", refused("INVALID_IMAGE", "图片超过 20 MiB")},
      // Not an inline image, so a path whose first segment holds ":".
      {"![](data:text/plain;base64," + encoded + ")", refused("INVALID_PATH", "不支持绝对附件路径")},
  });
}

TEST(CheckBodyImages, EveryHtmlMediaElement) {
  PolicyVault v;
  const std::string& r = v.root;
  // Audio and video sources face the same byte check as images, so clip.mp4 is refused, while a
  // missing audio file passes. srcset, iframe, object, embed and an SVG image are refused whatever
  // they point at. src values inside data-items JSON are checked, and JSON that does not parse is
  // refused.
  expect_cases(v, {
      {"<img src=\"ok.png\">", std::nullopt},
      {"<img src=\"https://example.com/a.png\">", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kRemote)},
      {"<img src=\"fake.png\">", refused("INVALID_IMAGE", "不是可识别的图片")},
      {"<video src=\"clip.mp4\"></video>", refused("INVALID_IMAGE", "不是可识别的图片")},
      {"<audio src=\"missing.mp3\"></audio>", std::nullopt},
      {"<video>\n<source src=\"" + r + "/secret/s.png\">\n</video>", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kOutsideRoots)},
      {"<img srcset=\"ok.png 2x\">", refused("UNSUPPORTED_MEDIA", kUnsupported)},
      {"<iframe src=\"ok.png\"></iframe>", refused("UNSUPPORTED_MEDIA", kUnsupported)},
      {"<object data=\"ok.png\"></object>", refused("UNSUPPORTED_MEDIA", kUnsupported)},
      {"<embed src=\"ok.png\">", refused("UNSUPPORTED_MEDIA", kUnsupported)},
      {"<svg><image href=\"ok.png\"/></svg>", refused("UNSUPPORTED_MEDIA", kUnsupported)},
      {"<div data-items='[{\"src\":\"ok.png\"}]'></div>", std::nullopt},
      {"<div data-items='[{\"src\":\"https://example.com/a.png\"}]'></div>", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kRemote)},
      {"<div data-items='not json'></div>", refused("UNSUPPORTED_MEDIA", kUnsupported)},
      {"text <img src=\"../../x.png\"> inline", refused("INVALID_PATH", "附件引用越出笔记库")},
  });
}

TEST(CheckBodyImages, ReferencesThePreviousTextHadPass) {
  PolicyVault v;
  // before holds one of each refusal: a remote URL, an unsupported element and an invalid image.
  std::string before = "![](https://example.com/1.png)\n\n<iframe src=\"x\"></iframe>\n\n![](fake.png)\n";
  // Text that is only added keeps the old references passing.
  EXPECT_TRUE(v.check(before + "\nmore text\n", before));
  // Reordered, and with the iframe dropped, the references still pass: they are matched by
  // content, not by position.
  EXPECT_TRUE(v.check("![](fake.png)\n\n![](https://example.com/1.png)\n", before));

  // A remote URL that before did not hold is refused, even though the older remote URL still
  // passes.
  auto second_remote = v.check(before + "\n![](https://example.com/2.png)\n", before);
  ASSERT_FALSE(second_remote);
  EXPECT_EQ(second_remote.error(), new_fault("EXTERNAL_ASSET_AUTH_REQUIRED", kRemote));
  // Another piece of raw HTML is another marker, even with the same element in it.
  auto changed_frame = v.check(before + "\n<iframe src=\"y\"></iframe>\n", before);
  ASSERT_FALSE(changed_frame);
  EXPECT_EQ(changed_frame.error(), new_fault("UNSUPPORTED_MEDIA", kUnsupported));
  // Without a previous text, nothing is let through.
  EXPECT_FALSE(v.check(before));
}

TEST(ResolveNoteAssets, EveryReferencedImageMustExist) {
  PolicyVault v;
  // Uses the test's grant list, so that the resolver sees the same roots as the policy.
  Access access = default_access();
  access.image_directories = v.image_directories;
  const std::string& r = v.root;
  std::string inline_png = "![](data:image/png;base64," + base64_encode(images::png(2, 2)) + ")";

  EXPECT_TRUE(resolve_note_assets(access, *v.vault, "notes/n.md",
                                  "![](ok.png)\n\n![](" + r + "/pics/p.png)\n\n" + inline_png + "\n\n<img src=\"photo.png\">"));
  // From a note at the vault root, notes/ok.png and the folder with a space resolve too.
  EXPECT_TRUE(resolve_note_assets(access, *v.vault, "n.md", "![](notes/ok.png) ![](my%20pics/x.png)"));
  EXPECT_TRUE(resolve_note_assets(access, *v.vault, "notes/n.md", "no images"));

  // The resolver's own fault, for references the policy let through that name no file; sub, being
  // a folder, counts as missing.
  Fault not_found = new_fault("ASSET_NOT_FOUND", "引用图片不存在，未执行导出");
  std::vector<PolicyCase> cases = {
      {"![](ok.png) ![](missing.png)", not_found},
      {"![](sub)", not_found},
      {"<audio src=\"missing.mp3\"></audio>", not_found},
      // The policy runs first, with no previous text: its faults come unchanged.
      {"![](missing.png) ![](" + r + "/vault/notes/missing.png)", refused("IO_ERROR", "No such file or directory (os error 2)")},
      {"![](missing.png) ![](https://example.com/a.png)", refused("EXTERNAL_ASSET_AUTH_REQUIRED", kRemote)},
  };
  // Unlike expect_cases, this table needs every text to fail, and ASSERT_FALSE ends the test at
  // the first one that passes.
  for (const PolicyCase& c : cases) {
    auto result = resolve_note_assets(access, *v.vault, "notes/n.md", c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), *c.fault) << c.text;
  }
}

}  // namespace
}  // namespace qvl::core
