/*
 * Quotes text for a single output line by walking it one scalar at a time: quotes, backslashes and
 * control characters are escaped, other valid scalars keep their original bytes, and each
 * undecodable byte becomes \xHH.
 */
#include "base/quoted_text.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.h"

namespace qvl::core {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = at;
    auto scalar = next_scalar(text, at);
    // next_scalar left `at` where it was, so the one bad byte is shown and skipped on its own;
    // byte FF gives \xff.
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

}  // namespace qvl::core
