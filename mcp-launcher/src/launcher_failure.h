#pragma once

#include <string>
#include <string_view>

#include "os_error.h"
#include "base/quoted_text.h"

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

// A system error as a structured description: Os { code: 2, kind: NotFound, message:
// "No such file or directory" } for an errno value (the kind as the tool server names it), Other { message: "..." } for one of the platform
// layer's own failures.
std::string describe_system_failure(const sys::OsError& error);

// The one line the launcher writes to standard error before it exits with status 1:
// "Error: ", the failure's debug form (core::quoted_text or describe_system_failure), "\n".
std::string failure_report_line(const LauncherFailure& failure);

}  // namespace qvl::launcher
