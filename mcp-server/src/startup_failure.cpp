#include "startup_failure.h"

#include <string_view>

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
  if (system && error.os_code != 0) {
    // The shared text is "<message> (os error N)"; the code has its own field here.
    std::string message = sys::os_error_text(error.os_code);
    std::string suffix = " (os error " + std::to_string(error.os_code) + ")";
    if (message.ends_with(suffix)) message.resize(message.size() - suffix.size());
    return "Os { code: " + std::to_string(error.os_code) + ", kind: " +
           std::string(sys::os_error_kind(error.os_code)) + ", message: " + core::quoted_text(message) +
           " }";
  }
  return "Custom { kind: " + std::string(custom_kind_name(error.kind)) +
         ", error: " + core::quoted_text(error.text) + " }";
}

}  // namespace

std::string failure_report_line(const StartupFailure& failure) {
  std::string form = failure.kind == StartupFailure::Kind::Text
                         ? core::quoted_text(failure.text)
                         : describe_install_error(failure.install);
  return "Error: " + form + "\n";
}

}  // namespace qvl::server
