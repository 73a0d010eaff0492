/*
 * Checks the single standard-error line that failure_report_line makes for each kind of start-up
 * failure. Text failures are quoted with escapes. System errors show the errno's code, kind and
 * message. Own and install failures show as Custom with their kind.
 */
#include "startup_failure.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <string>

namespace qvl::server {
namespace {

TEST(StartupFailureReport, OneLineWithTheFailuresKindAndText) {
  using core::InstallError;
  using core::InstallErrorKind;
  struct Case {
    StartupFailure failure;
    std::string line;
  };
  for (const auto& c : {
           // In the quoted text, a line break becomes \n and each inner quote is escaped, keeping
           // the report on one line.
           Case{StartupFailure::from_text("需要 --config-dir 参数；请从 App 设置复制接入配置"),
                "Error: \"需要 --config-dir 参数；请从 App 设置复制接入配置\"\n"},
           Case{StartupFailure::from_text("line\nbreak \"q\""),
                "Error: \"line\\nbreak \\\"q\\\"\"\n"},
           Case{StartupFailure::from_system(sys::OsError::from_errno(ENOENT)),
                "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n"},
           Case{StartupFailure::from_system(sys::OsError::from_errno(EACCES)),
                "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n"},
           Case{StartupFailure::from_system(sys::OsError::from_errno(EIO)),
                "Error: Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }\n"},
           Case{StartupFailure::from_system(sys::OsError::own("odd")),
                "Error: Custom { kind: Other, error: \"odd\" }\n"},
           Case{StartupFailure::from_install(core::install_check_error("版本目录无效")),
                "Error: Custom { kind: Other, error: \"版本目录无效\" }\n"},
           Case{StartupFailure::from_install(core::install_data_error("{]", "bad at line 1 column 2")),
                "Error: Custom { kind: InvalidData, error: \"bad at line 1 column 2\" }\n"},
           Case{StartupFailure::from_install(core::install_data_error("", "empty")),
                "Error: Custom { kind: UnexpectedEof, error: \"empty\" }\n"},
       }) {
    // EIO falls under Uncategorized. An install data error whose input is empty is UnexpectedEof,
    // while a non-empty input is InvalidData.
    EXPECT_EQ(failure_report_line(c.failure), c.line);
  }
}

}  // namespace
}  // namespace qvl::server
