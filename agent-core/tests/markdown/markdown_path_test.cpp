/*
 * Checks is_markdown_path on names whose final extension, compared without regard to ASCII case,
 * is or is not a Markdown one, including bare extensions, invalid bytes and a folder named like a
 * note.
 */
#include "markdown/markdown_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

TEST(IsMarkdownPath, LooksOnlyAtTheLastExtensionIgnoringAsciiCase) {
  for (auto [path, expected] : std::vector<std::pair<std::string, bool>>{
           {"a.md", true}, {"A.MD", true}, {"x/y.Markdown", true}, {"a.txt.md", true},
           {"a.md.txt", false}, {"md", false}, {".md", false}, {"a.", false}, {"a.mdx", false},
           {"a.\xff", false}, {"dir.md/a", false}}) {
    EXPECT_EQ(is_markdown_path(path), expected) << path;
  }
}

}  // namespace
}  // namespace qvl::core
