#include "launcher_failure.h"

#include <cstdint>

#include <fmt/format.h>

#include "utf8.h"

namespace qvl::launcher {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = at;
    auto scalar = core::next_scalar(text, at);
    if (!scalar) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    switch (*scalar) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (is_control(*scalar)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*scalar));
        } else {
          out.append(text.substr(start, at - start));
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_system_failure(const sys::OsError& error) {
  if (error.code == 0) return "Other { message: " + quoted_text(error.text) + " }";
  // The shared text is "<message> (os error N)"; the code gets its own field here.
  std::string message = sys::os_error_text(error.code);
  std::string suffix = " (os error " + std::to_string(error.code) + ")";
  if (message.ends_with(suffix)) message.resize(message.size() - suffix.size());
  return "Os { code: " + std::to_string(error.code) + ", message: " + quoted_text(message) + " }";
}

std::string failure_report_line(const LauncherFailure& failure) {
  std::string form = failure.kind == LauncherFailure::Kind::Text
                         ? quoted_text(failure.text)
                         : describe_system_failure(failure.system);
  return "Error: " + form + "\n";
}

}  // namespace qvl::launcher
