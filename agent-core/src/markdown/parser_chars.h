#pragma once

// The parser's classes of characters, shared by the code that retraces its reading of a
// note (block prefixes, the inline scanner, the document reader).

#include <cstdint>
#include <string_view>

namespace qvl::core::markdown_scan {

// Offsets and columns are signed, as the parser's are: scans look one byte behind a start.
using Pos = std::int64_t;

inline bool is_space(char c) {  // the parser's white space
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
inline bool is_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace qvl::core::markdown_scan
