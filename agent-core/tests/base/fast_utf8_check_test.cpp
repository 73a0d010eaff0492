#include "base/fast_utf8_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/utf8.h"

namespace qvl::core {
namespace {

// The fast check agrees with is_valid_utf8 on every pair and every triple that starts
// with a lead byte, placed at and across the edges of the 32-byte blocks it works in.
TEST(FastUtf8Check, AgreesWithTheReferenceEverywhere) {
  std::string base(70, 'a');
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (std::size_t at : {0u, 31u, 68u}) {
        std::string s = base;
        s[at] = static_cast<char>(a);
        s[at + 1] = static_cast<char>(b);
        ASSERT_EQ(is_valid_utf8_fast(s), is_valid_utf8(s)) << a << " " << b << " at " << at;
      }
    }
  }
  for (int a = 0xC0; a < 256; ++a) {
    for (int b = 0x80; b < 0xC0; ++b) {
      for (int c = 0; c < 256; ++c) {
        std::string s(40, 'x');
        s[30] = static_cast<char>(a);
        s[31] = static_cast<char>(b);
        s[32] = static_cast<char>(c);
        ASSERT_EQ(is_valid_utf8_fast(s), is_valid_utf8(s)) << a << " " << b << " " << c;
        std::string cut = s.substr(0, 33);  // the sequence at the very end
        ASSERT_EQ(is_valid_utf8_fast(cut), is_valid_utf8(cut)) << a << " " << b << " " << c;
      }
    }
  }
}

TEST(FastUtf8Check, AgreesOnRandomMixtures) {
  const char* pieces[] = {"a",        "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBC\x8C",
                          "abcdefghijklmnopqrstuvwxyz0123456", "\x80", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xC3", "\xE4\xB8", "\xF0\x9F\x98", "\xFF", "\xC0\x80"};
  std::mt19937 random(5);
  for (int round = 0; round < 100000; ++round) {
    std::string s;
    bool spoil = random() % 2;
    int length = static_cast<int>(random() % 50);
    for (int k = 0; k < length; ++k) {
      std::size_t p = random() % (spoil ? 14 : 6);
      s += pieces[p];
    }
    ASSERT_EQ(is_valid_utf8_fast(s), is_valid_utf8(s)) << s;
  }
}

}  // namespace
}  // namespace qvl::core
