#include "base/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qvl::core {
namespace {

TEST(QuotedText, EscapesWhatCouldBreakTheLine) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  for (const auto& c : {
           Case{"需要 --config-dir 参数", "\"需要 --config-dir 参数\""},
           Case{"say \"hi\" C:\\x", "\"say \\\"hi\\\" C:\\\\x\""},
           Case{"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
           Case{std::string("nul\0end", 7), "\"nul\\0end\""},
           Case{"\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
           Case{"c1 \xc2\x85 next", "\"c1 \\u{85} next\""},
           Case{"bad \xff byte", "\"bad \\xff byte\""},
           Case{"", "\"\""},
       }) {
    EXPECT_EQ(quoted_text(c.text), c.quoted) << c.text;
  }
}

}  // namespace
}  // namespace qvl::core
