/*
 * Tests the UTF-8 validator and first_scalars, full Unicode lower-casing with the final-sigma
 * rule, and trimming by the White_Space property.
 */
#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace qvl::core {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
  for (std::string_view ok : {"", "ascii", "é", "笔记", "😀", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(is_valid_utf8(ok)) << ok;
  }
  // Overlong forms, surrogates, values above U+10FFFF, truncated sequences, stray continuation
  // bytes and invalid bytes are all refused.
  for (std::string_view bad : {"\x80", "\xC0\xAF", "\xC3", "\xE0\x80\xAF", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "a\xFF", "\xE4\xB8"}) {
    EXPECT_FALSE(is_valid_utf8(bad));
  }
  // first_scalars counts scalars, not bytes, and returns shorter text whole.
  EXPECT_EQ(first_scalars("a笔记b", 2), "a笔");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
}

TEST(UnicodeLower, FullMappingWithFinalSigma) {
  EXPECT_EQ(unicode_lower("ΟΔΟΣ Σ"), "οδος σ");
  EXPECT_EQ(unicode_lower("ΣΑΣ"), "σας");
  EXPECT_EQ(unicode_lower("İ"), "i̇");  // one capital, two scalars lower
  EXPECT_EQ(unicode_lower("ÀÉ Straße 笔记 ABC"), "àé straße 笔记 abc");
  // An invalid byte is copied through unchanged, while the letters around it are still lowered.
  EXPECT_EQ(unicode_lower("A\xFFZ"), "a\xFFz");
}

TEST(UnicodeWhitespace, TrimsByTheWhiteSpaceProperty) {
  EXPECT_TRUE(is_unicode_whitespace(U'\u3000'));
  EXPECT_TRUE(is_unicode_whitespace(U'\u0085'));
  EXPECT_FALSE(is_unicode_whitespace(U'\u200B'));  // zero width space is not White_Space
  EXPECT_EQ(trim_unicode_whitespace("\u3000 \t标题\u00a0x\n\u2029"), "标题\u00a0x");
  EXPECT_EQ(trim_unicode_whitespace(" \u3000 "), "");
  EXPECT_EQ(trim_unicode_whitespace("\u200Bx"), "\u200Bx");
  // The start variant leaves trailing whitespace in place.
  EXPECT_EQ(trim_unicode_whitespace_start("\u3000 \tx \u3000"), "x \u3000");
  EXPECT_EQ(trim_unicode_whitespace_start(" \u3000 "), "");
}

}  // namespace
}  // namespace qvl::core
