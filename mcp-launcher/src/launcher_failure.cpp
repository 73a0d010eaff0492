#include "launcher_failure.h"

namespace qvl::launcher {

std::string describe_system_failure(const sys::OsError& error) {
  if (error.code == 0) return "Other { message: " + core::quoted_text(error.text) + " }";
  // The shared text is "<message> (os error N)"; the code gets its own field here.
  std::string message = sys::os_error_text(error.code);
  std::string suffix = " (os error " + std::to_string(error.code) + ")";
  if (message.ends_with(suffix)) message.resize(message.size() - suffix.size());
  return "Os { code: " + std::to_string(error.code) + ", kind: " + std::string(sys::os_error_kind(error.code)) +
         ", message: " + core::quoted_text(message) + " }";
}

std::string failure_report_line(const LauncherFailure& failure) {
  std::string form = failure.kind == LauncherFailure::Kind::Text
                         ? core::quoted_text(failure.text)
                         : describe_system_failure(failure.system);
  return "Error: " + form + "\n";
}

}  // namespace qvl::launcher
