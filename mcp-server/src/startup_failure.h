#pragma once

#include <string>

#include "install/install_error.h"
#include "os_error.h"

namespace qvl::server {

// Why the tool server refuses to serve, or why its service failed: one of its own texts
// (the command line's, the lease's, the MCP library's description), or an error of
// reading or judging the install state as the install checks answer it.
struct StartupFailure {
  enum class Kind { Text, Install };
  Kind kind = Kind::Text;
  std::string text;            // for Text
  core::InstallError install;  // for Install

  static StartupFailure from_text(std::string text) {
    return StartupFailure{Kind::Text, std::move(text), {}};
  }
  static StartupFailure from_install(core::InstallError error) {
    return StartupFailure{Kind::Install, {}, std::move(error)};
  }
  static StartupFailure from_system(const sys::OsError& error) {
    return from_install(core::install_os_error(error));
  }
};

// The one line written to standard error before the server exits with status 1:
// "Error: ", the failure's form, "\n". Every text is written with core::quoted_text, so
// the line stays one line of UTF-8 whatever a file held.
//   own text              "需要 --config-dir 参数；请从 App 设置复制接入配置"
//   system error          Os { code: 2, kind: NotFound, message: "No such file or directory" }
//   a check's own text    Custom { kind: Other, error: "UPDATE_INCOMPLETE: ..." }
//   a damaged record      Custom { kind: InvalidData, error: "<the JSON reader's message>" }
//                         (kind UnexpectedEof for an empty one)
std::string failure_report_line(const StartupFailure& failure);

}  // namespace qvl::server
