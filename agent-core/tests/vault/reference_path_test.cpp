/*
 * Tests resolve_reference_path, which joins a reference found in a note to that note's folder and
 * returns a vault-relative path with "/" separators, or an INVALID_PATH fault whose message tells
 * a climb out of the vault, an absolute form or an invalid path apart.
 */
#include "vault/reference_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvl::core {
namespace {

TEST(ResolveReferencePath, ReadsReferencesFromTheNotesFolder) {
  struct Case {
    std::string folder;
    std::string reference;
    std::string answer;  // when accepted
    std::string refusal;
  };
  const std::string climbs = "附件引用越出笔记库";
  const std::string absolute = "不支持绝对附件路径";
  // Traced: "daily" + "../assets/a.png" climbs one level to "assets/a.png", while "../../a.png"
  // climbs past the root and is refused; a leading "/" stays inside the folder; "%20", "#" and "?"
  // are kept as literal text; drive letters, URLs and data URIs count as absolute; a NUL byte or
  // broken UTF-8 is invalid.
  const std::vector<Case> cases{
      {"daily", "../assets/a.png", "assets/a.png", ""},
      {"daily", "./a.png", "daily/a.png", ""},
      {"daily", "/img/a.png", "daily/img/a.png", ""},
      {"daily", "img\\a.png", "daily/img/a.png", ""},
      {"daily", "img//./a.png", "daily/img/a.png", ""},
      {"daily/2024", "../../a.png", "a.png", ""},
      {"", "assets/a.png", "assets/a.png", ""},
      {"", ".", "", ""},
      {"", "", "", ""},
      {"a/./b/", "x.png", "a/b/x.png", ""},
      {"daily", "a%20b.png#frag?q=1", "daily/a%20b.png#frag?q=1", ""},
      {"daily", "图片/图 1.png", "daily/图片/图 1.png", ""},
      {"", "../a.png", "", climbs},
      {"daily", "../../a.png", "", climbs},
      {"daily", "x/../../../a.png", "", climbs},
      {"daily", "C:/a.png", "", absolute},
      {"daily", "C:\\a.png", "", absolute},
      {"daily", "https://example.com/a.png", "", absolute},
      {"daily", "data:image/png;base64,AAAA", "", absolute},
      {"daily", std::string("a\0.png", 6), "", "无效路径"},
      {"daily", "\xC3(.png", "", "无效路径"},
  };
  for (const Case& c : cases) {
    auto r = resolve_reference_path(c.folder, c.reference);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r) << c.folder << " + " << c.reference << ": " << r.error().message;
      EXPECT_EQ(*r, c.answer) << c.folder << " + " << c.reference;
    } else {
      ASSERT_FALSE(r) << c.folder << " + " << c.reference;
      EXPECT_EQ(r.error(), new_fault("INVALID_PATH", c.refusal)) << c.folder << " + " << c.reference;
    }
  }
}

}  // namespace
}  // namespace qvl::core
