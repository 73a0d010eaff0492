#include "base/failure_line.h"

#include "base/quoted_text.h"
#include "os_error.h"

namespace qvl::core {

std::string failure_line(std::string_view form) { return "Error: " + std::string(form) + "\n"; }

std::string os_error_form(int code, std::string_view kind) {
  // The shared text is "<message> (os error N)"; the code has its own field here.
  std::string message = sys::os_error_text(code);
  std::string suffix = " (os error " + std::to_string(code) + ")";
  if (message.ends_with(suffix)) message.resize(message.size() - suffix.size());
  std::string form = "Os { code: " + std::to_string(code);
  if (!kind.empty()) form += ", kind: " + std::string(kind);
  return form + ", message: " + quoted_text(message) + " }";
}

}  // namespace qvl::core
