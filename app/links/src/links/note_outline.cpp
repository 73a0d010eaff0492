/*
 * Splits a note into lines and reads its headings and list items. build_outline walks note_lines
 * and skips fenced code; it tries parse_heading_line before parse_list_item. extract_section takes
 * a heading's lines up to the next heading of its level or above. An item's line number indexes
 * the same note_lines vector extract_section is given.
 */
#include "links/note_outline.h"

#include <algorithm>

#include "base/unicode_text.h"

namespace qvl::app {

std::vector<std::string_view> note_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, feed - start);
    // Only a carriage return before a line feed goes: "a\r\nb\r" gives "a" and "b\r".
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

std::size_t line_indent(std::string_view line) {
  // Counted in bytes, so a three-byte Unicode space adds three.
  return line.size() - core::trim_unicode_whitespace_start(line).size();
}

std::optional<std::pair<int, std::string>> parse_heading_line(std::string_view line) {
  std::string_view rest = core::trim_unicode_whitespace_start(line);
  std::size_t hashes = 0;
  while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
  // Seven or more "#" make no heading; "#tag" is a level-1 heading with text "tag".
  if (hashes < 1 || hashes > 6) return std::nullopt;
  std::string_view text = core::trim_unicode_whitespace(rest.substr(hashes));
  if (text.empty()) return std::nullopt;
  return std::pair(static_cast<int>(hashes), std::string(text));
}

std::optional<std::string> parse_list_item(std::string_view line) {
  std::string_view rest = core::trim_unicode_whitespace_start(line);
  std::string_view after;
  // The checkbox forms come first, since "- " alone would match them too and leave "[ ] " in the
  // text.
  if (rest.starts_with("- [ ] ") || rest.starts_with("- [x] ") || rest.starts_with("- [X] ")) {
    after = rest.substr(6);
  } else if (rest.starts_with("- ") || rest.starts_with("* ") || rest.starts_with("+ ")) {
    after = rest.substr(2);
  } else {
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // "12. x" gives "x"; "12) x" and "12.x" are no item.
    if (digits == 0 || rest.substr(digits, 2) != ". ") return std::nullopt;
    after = rest.substr(digits + 2);
  }
  return std::string(core::trim_unicode_whitespace(after));
}

std::vector<OutlineItem> build_outline(std::string_view text) {
  std::vector<OutlineItem> items;
  bool in_fence = false;
  std::vector<std::string_view> lines = note_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (core::trim_unicode_whitespace_start(line).starts_with("```")) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) continue;
    if (auto heading = parse_heading_line(line)) {
      items.push_back({OutlineItem::Kind::kHeading, static_cast<std::size_t>(heading->first - 1),
                       std::move(heading->second), i});
    } else if (auto item = parse_list_item(line); item && !item->empty()) {
      // Computed wide, then capped: a deep indent must not wrap round to a shallow depth.
      std::size_t depth = std::min<std::size_t>(4 + line_indent(line) / 2, kMaxListDepth);
      // Indent 6 gives depth 4 + 3 = 7; indent 20 gives 14, capped at 8.
      items.push_back({OutlineItem::Kind::kList, depth, std::move(*item), i});
    }
  }
  return items;
}

std::string extract_section(const std::vector<std::string_view>& lines, std::size_t start, int level) {
  std::size_t end = start + 1;
  while (end < lines.size()) {
    auto heading = parse_heading_line(lines[end]);
    // A deeper heading stays inside the section; a "#" line inside a code fence still ends it. A
    // `start` past the last line yields an empty string.
    if (heading && heading->first <= level) break;
    ++end;
  }
  std::string joined;
  for (std::size_t i = start; i < end && i < lines.size(); ++i) {
    if (i > start) joined += '\n';
    joined += lines[i];
  }
  return std::string(core::trim_unicode_whitespace(joined));
}

}  // namespace qvl::app
