/*
 * Turns a StartupFailure into its single report line. Own texts are quoted. Install errors become
 * either the system error form or a Custom record naming the kind.
 */
#include "startup_failure.h"

#include <string_view>

#include "base/failure_line.h"
#include "base/quoted_text.h"

namespace qvl::server {
namespace {

std::string_view custom_kind_name(core::InstallErrorKind kind) {
  switch (kind) {
    case core::InstallErrorKind::InvalidData: return "InvalidData";
    case core::InstallErrorKind::UnexpectedEof: return "UnexpectedEof";
    default: return "Other";
  }
}

std::string describe_install_error(const core::InstallError& error) {
  bool system = error.kind == core::InstallErrorKind::NotFound ||
                error.kind == core::InstallErrorKind::Os;
  // A NotFound or Os error with code 0 has no system code to describe, so it falls through to the
  // Custom form, where custom_kind_name names it Other.
  if (system && error.os_code != 0) {
    return core::os_error_form(error.os_code, sys::os_error_kind(error.os_code));
  }
  return "Custom { kind: " + std::string(custom_kind_name(error.kind)) +
         ", error: " + core::quoted_text(error.text) + " }";
}

}  // namespace

std::string failure_report_line(const StartupFailure& failure) {
  std::string form = failure.kind == StartupFailure::Kind::Text
                         ? core::quoted_text(failure.text)
                         : describe_install_error(failure.install);
  return core::failure_line(form);
}

}  // namespace qvl::server
