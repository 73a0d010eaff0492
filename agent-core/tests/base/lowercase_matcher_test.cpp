#include "base/lowercase_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/unicode_text.h"

namespace qvl::core {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string fast_lower(std::string_view text) {
  std::string out;
  append_unicode_lower(text, out);
  return out;
}

// Every character lower-cases as ICU's full mapping does. Outside the capital sigma no
// rule of the language-neutral mapping looks at neighbours, so blocks of characters can
// be compared whole.
TEST(LowercaseMatcher, LowersEveryCharacterAsIcuDoes) {
  for (char32_t start = 0; start < 0x110000; start += 0x1000) {
    std::string block;
    for (char32_t c = start; c < start + 0x1000; ++c) {
      if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x3A3) continue;
      block += utf8(c);
    }
    ASSERT_EQ(fast_lower(block), unicode_lower(block)) << "block from U+" << std::hex << static_cast<unsigned>(start);
  }
  for (std::string_view text : {"ΟΔΟΣ Σ", "ΣΑΣ", "aΣ.", "İ", "KELVIN \xE2\x84\xAA", "ABC 笔记 ÀÉ"}) {
    EXPECT_EQ(fast_lower(text), unicode_lower(text)) << text;
  }
}

TEST(LowercaseMatcher, FindsExactlyWhatTheLoweredTextHolds) {
  // Characters whose lower case is special: several bytes longer or shorter, ASCII from
  // outside ASCII, context, combining marks.
  const std::vector<std::string> alphabet = {
      "a", "B", "k", "K", "i", "I", " ", "\n", "İ", "\xE2\x84\xAA", "Σ", "σ", "ς", "Α", "\xCC\x87", "\xCC\x81",
      "笔", "记", "，", "。", "ẞ", "ß", "Ａ", "ａ", "Ꭰ", "ꭰ", "𐐀", "𐐨", "😀", "Ω", "\xE2\x84\xA6", "ǅ"};
  std::mt19937 random(11);
  auto text_of = [&](int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  int matches = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = text_of(static_cast<int>(random() % 60));
    std::string query = unicode_lower(text_of(1 + static_cast<int>(random() % 3)));
    LowercaseMatcher matcher(query);
    bool want = unicode_lower(text).find(query) != std::string::npos;
    matches += want;
    ASSERT_EQ(matcher.found_in(text), want) << "text " << text << " query " << query;
    ASSERT_EQ(fast_lower(text), unicode_lower(text)) << text;
  }
  EXPECT_GT(matches, 2000);  // the table tests finds, not only misses
}

TEST(LowercaseMatcher, CasesThatShortcutsCouldMiss) {
  struct Case {
    std::string text, query;
    bool found;
  };
  for (const Case& c : std::vector<Case>{
           {"5 \xE2\x84\xAA", "5 k", true},       // the Kelvin sign is "k" lower-cased
           {"\xC4\xB0stanbul", "istanbul", false},  // U+0130 gives "i" and a combining dot
           {"\xC4\xB0stanbul", "i\xCC\x87stanbul", true},
           {"\xC4\xB0", "i", true},
           {"ΟΔΟΣ", "οδος", true},
           {"ΟΔΟΣ", "σ", false},
           {"ΣΑ", "σα", true},
           {"Project", "project", true},
           {"", "a", false},
           {"anything", "", true},
           {std::string(100, 'x') + "NEEDLE", "needle", true},
           {std::string(100, 'x') + "NEEDL", "needle", false},
           {"笔记" + std::string(2000, 'y') + "笔记", "记yy", true},  // across the pieces lowered
       }) {
    LowercaseMatcher matcher(c.query);
    EXPECT_EQ(matcher.found_in(c.text), c.found) << c.text << " / " << c.query;
  }
}

}  // namespace
}  // namespace qvl::core
