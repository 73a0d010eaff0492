#pragma once

#include <string>
#include <string_view>

#include "os_error.h"

namespace qvl::launcher {

// Why the launcher ends with status 1: one of its own texts (the install check's, the
// command line's, the service's), or a system error with nothing more to say.
struct LauncherFailure {
  enum class Kind { Text, System };
  Kind kind = Kind::Text;
  std::string text;     // for Text
  sys::OsError system;  // for System

  static LauncherFailure from_text(std::string text) {
    return LauncherFailure{Kind::Text, std::move(text), {}};
  }
  static LauncherFailure from_system(sys::OsError error) {
    return LauncherFailure{Kind::System, {}, std::move(error)};
  }
};

// `text` in double quotes, with '"', '\\' and every control character (C0, DEL, C1)
// escaped by a backslash: \" \\ \n \r \t \0, others as \u{hex}. Other characters, Chinese
// ones too, stay as they are; a byte that is not part of valid UTF-8 becomes \xHH, so the
// line is always UTF-8.
std::string quoted_text(std::string_view text);

// A system error as a structured description: Os { code: 2, message: "No such file or
// directory" } for an errno value, Other { message: "..." } for one of the platform
// layer's own failures.
std::string describe_system_failure(const sys::OsError& error);

// The one line the launcher writes to standard error before it exits with status 1:
// "Error: ", the failure's debug form (quoted_text or describe_system_failure), "\n".
std::string failure_report_line(const LauncherFailure& failure);

}  // namespace qvl::launcher
