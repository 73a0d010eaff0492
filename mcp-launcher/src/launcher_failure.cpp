/*
 * Builds the one standard-error line for a failure: a text is quoted as it is, and a system error
 * becomes its Os or Other description.
 */
#include "launcher_failure.h"

#include "base/failure_line.h"

namespace qvl::launcher {

std::string describe_system_failure(const sys::OsError& error) {
  // Code 0 is the platform layer's own failure, which has no errno to name.
  if (error.code == 0) return "Other { message: " + core::quoted_text(error.text) + " }";
  return core::os_error_form(error.code, sys::os_error_kind(error.code));
}

std::string failure_report_line(const LauncherFailure& failure) {
  std::string form = failure.kind == LauncherFailure::Kind::Text
                         ? core::quoted_text(failure.text)
                         : describe_system_failure(failure.system);
  return core::failure_line(form);
}

}  // namespace qvl::launcher
