/*
 * Turns a version text into a VersionTriple. The text is first trimmed of Unicode white space and
 * then split at dots. Each part must be an optional plus sign followed by decimal digits whose
 * value fits in 32 bits.
 */
#include "update_check/version_triple.h"

#include <limits>

#include "base/unicode_text.h"

namespace qvl::app {
namespace {

// Reads one part. A lone "+" is empty after the prefix is removed, so it is refused, just as ""
// is.
std::optional<std::uint32_t> parse_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked at every digit, so a long run of digits cannot overflow the sum.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<VersionTriple> parse_version(std::string_view text) {
  std::string_view rest = core::trim_unicode_whitespace(text);
  std::uint32_t parts[3] = {0, 0, 0};
  int count = 0;
  while (true) {
    if (count == 3) return std::nullopt;
    std::size_t dot = rest.find('.');
    auto part = parse_part(rest.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    // A trailing dot leaves an empty last part that parse_part refuses, so "1.4." fails.
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A single part ("1") is refused. With two parts, patch keeps its starting 0.
  if (count < 2) return std::nullopt;
  return VersionTriple{parts[0], parts[1], parts[2]};
}

}  // namespace qvl::app
