/*
 * Tests lossy_utf8, which keeps well-formed UTF-8 and writes U+FFFD for each byte of an ill-formed
 * sequence. A truncated two-byte sequence gives two replacements, and an encoded surrogate gives
 * three.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

TEST(LossyUtf8, KeepsWellFormedTextAndReplacesEachStrayByte) {
  for (auto [bytes, expected] : std::vector<std::pair<std::string, std::string>>{
           {"", ""},
           {"a/笔记.md", "a/笔记.md"},
           {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
           {"\xe7\xac", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // cut short
           {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // a surrogate
           {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"}}) {                       // overlong
    EXPECT_EQ(lossy_utf8(bytes), expected) << bytes;
  }
}

}  // namespace
}  // namespace qvl::core
