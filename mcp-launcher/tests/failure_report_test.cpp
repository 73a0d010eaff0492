/*
 * Checks that failure_report_line renders a LauncherFailure as a single "Error: " line ending in a
 * newline. A text failure is double-quoted with backslash escapes, and a system error is shown in
 * an Os or Other form.
 */
#include "launcher_failure.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <string>

namespace qvl::launcher {
namespace {

TEST(LauncherFailure, WritesATextInDoubleQuotesWithEscapes) {
  struct Case {
    std::string text;
    std::string line;
  };
  for (const auto& c : {
           Case{"需要 --config-dir；请从 App 设置复制配置",
                "Error: \"需要 --config-dir；请从 App 设置复制配置\"\n"},
           Case{"say \"hi\" C:\\x", "Error: \"say \\\"hi\\\" C:\\\\x\"\n"},
           Case{"a\nb\rc\td", "Error: \"a\\nb\\rc\\td\"\n"},
           Case{std::string("nul\0end", 7), "Error: \"nul\\0end\"\n"},
           Case{"\x01\x1b\x7f", "Error: \"\\u{1}\\u{1b}\\u{7f}\"\n"},
           Case{"c1 \xc2\x85 next", "Error: \"c1 \\u{85} next\"\n"},
           Case{"bad \xff byte", "Error: \"bad \\xff byte\"\n"},
       }) {
    EXPECT_EQ(failure_report_line(LauncherFailure::from_text(c.text)), c.line) << c.text;
  }
}

TEST(LauncherFailure, DescribesASystemErrorByKindCodeAndMessage) {
  // An errno error shows its number, its kind name (ENOENT gives 2 and NotFound) and the system's
  // message text.
  EXPECT_EQ(failure_report_line(LauncherFailure::from_system(sys::OsError::from_errno(ENOENT))),
            "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
  // An error built from the launcher's own text has no code or kind, and its message is quoted
  // with the same escapes as a text failure.
  EXPECT_EQ(failure_report_line(LauncherFailure::from_system(sys::OsError::own("odd \"name\""))),
            "Error: Other { message: \"odd \\\"name\\\"\" }\n");
}

}  // namespace
}  // namespace qvl::launcher
