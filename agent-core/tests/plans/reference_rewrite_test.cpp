/*
 * Tests how image and file references inside a note are rewritten when the note moves.
 * relative_reference walks from a folder up to the common ancestor and down to a target, treating
 * backslashes as separators and collapsing "." and "..". rebase_reference resolves a reference
 * against the note's old folder and re-expresses it from the new one. It decodes percent escapes,
 * then re-encodes only the characters that would change the meaning. URLs, absolute paths,
 * fragments, references that climb above the root, and undecodable escapes are left as written.
 */
#include "plans/reference_rewrite.h"

#include "images/body_image_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

TEST(RelativeReference, WalksUpToTheCommonFolderAndDown) {
  struct Case {
    std::string folder, target, want;
  };
  // The last case shows folder names are compared whole: "a" is no prefix of "ab". A folder equal
  // to its target gives ".", and an empty target climbs once per folder segment.
  for (const Case& c : std::vector<Case>{
           {"", "a/x.png", "a/x.png"},
           {"a", "a/x.png", "x.png"},
           {"b", "a/x.png", "../a/x.png"},
           {"a/b", "a/c/x.png", "../c/x.png"},
           {"a/b/c", "x.png", "../../../x.png"},
           {"a\\b", "a/x.png", "../x.png"},
           {"./a//b/..", "a/b/x.png", "x.png"},  // "." and ".." are not segments
           {"a", "a", "."},
           {"", "", "."},
           {"a/b", "", "../.."},
           {"a", "ab/x.png", "../ab/x.png"},
       }) {
    EXPECT_EQ(relative_reference(c.folder, c.target), c.want) << c.folder << " -> " << c.target;
  }
}

TEST(RebaseReference, ReExpressesFromTheNewFolder) {
  struct Case {
    std::string old_path, new_path, reference, want;
  };
  // Example: "img.png" in a/n.md resolves to a/img.png, which seen from folder b is
  // "../a/img.png". A move within the same folder returns the reference untouched, even with a raw
  // space. Balanced parentheses stay, while a lone one is encoded, as are "#", "?", "%", brackets
  // and control characters.
  for (const Case& c : std::vector<Case>{
           {"a/n.md", "b/n.md", "img.png", "../a/img.png"},
           {"a/n.md", "b/n.md", "../assets/p.png", "../assets/p.png"},
           {"a/n.md", "n.md", "assets/p.png", "a/assets/p.png"},
           {"n.md", "a/b/n.md", "./p.png", "../../p.png"},
           {"a/n.md", "a/m.md", "./p.png", "p.png"},
           {"a/n.md", "b/n.md", "..\\b\\p.png", "p.png"},
           {"a/n.md", "b/n.md", "../b", "."},
           // Decoded, then encoded where a character would change the meaning.
           {"my folder/n.md", "b/n.md", "p.png", "../my%20folder/p.png"},
           {"a/n.md", "b/n.md", "my%20p.png", "../a/my%20p.png"},
           {"a/n.md", "b/n.md", "%E5%9B%BE.png", "../a/图.png"},
           {"a/n.md", "b/n.md", "x#1?.png", "../a/x%231%3F.png"},
           {"a/n.md", "b/n.md", "100%.png", "../a/100%25.png"},
           {"a/n.md", "b/n.md", "f(1).png", "../a/f(1).png"},
           {"a/n.md", "b/n.md", "f(1.png", "../a/f%281.png"},
           {"a/n.md", "b/n.md", "f]1[.png", "../a/f%5D1%5B.png"},
           {"a/n.md", "b/n.md", "%3Cx%3E%09.png", "../a/%3Cx%3E%09.png"},
           // Left as written.
           {"a/n.md", "b/n.md", "", ""},
           {"a/n.md", "b/n.md", "https://example.com/p.png", "https://example.com/p.png"},
           {"a/n.md", "b/n.md", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
           {"a/n.md", "b/n.md", "/home/u/p.png", "/home/u/p.png"},
           {"a/n.md", "b/n.md", "#top", "#top"},
           {"a/n.md", "b/n.md", "../../out.png", "../../out.png"},
           {"a/n.md", "b/n.md", "%FF.png", "%FF.png"},
           {"a/n.md", "a/m.md", "my%20p.png", "my%20p.png"},
           {"a/n.md", "a/m.md", "my p.png", "my p.png"},
       }) {
    EXPECT_EQ(rebase_reference(c.old_path, c.new_path, c.reference), c.want)
        << c.old_path << " -> " << c.new_path << ": " << c.reference;
  }
}

TEST(EncodeReferencePath, DecodesBackToThePath) {
  // The paths hold spaces, "#", "?", "%", unbalanced parentheses and brackets, control characters
  // and non-ASCII text. Each must decode back to exactly the original.
  for (std::string path : {"a b/c#d?e%f.png", "((x)", "[a](b)]", "\x7F\x01<>", "图 片.png"}) {
    auto decoded = percent_decode_reference(encode_reference_path(path));
    ASSERT_TRUE(decoded) << path;
    EXPECT_EQ(*decoded, path);
  }
}

}  // namespace
}  // namespace qvl::core
