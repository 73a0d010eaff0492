#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvl::app {

// One line-level outline item of a note. Depth: a heading of level L has L - 1 (0 to
// 5); a list item 4 plus half its indentation (bytes of leading white space, so a tab is
// one), at most 8.
struct OutlineItem {
  enum class Kind { kHeading, kList };
  Kind kind = Kind::kHeading;
  std::size_t depth = 0;
  std::string text;
  std::size_t line = 0;  // index among the note's lines

  bool operator==(const OutlineItem&) const = default;
};

inline constexpr std::size_t kMaxListDepth = 8;

// The note's lines: split at line feeds, a carriage return before one removed; a final
// line feed starts no empty last line.
std::vector<std::string_view> note_lines(std::string_view text);

// Bytes of leading Unicode white space.
std::size_t line_indent(std::string_view line);

// A heading after leading white space: 1 to 6 "#" (no space needed after them) and a
// text that is not blank. Not the agent core's note_headings rule, which wants a space
// and treats "~~~" as a fence: the page's outline and embeds follow their own lines.
std::optional<std::pair<int, std::string>> parse_heading_line(std::string_view line);

// The text of a list item ("- [ ] ", "- [x] ", "- [X] ", "- ", "* ", "+ ", or digits and
// ". " after leading white space), trimmed; it may be empty.
std::optional<std::string> parse_list_item(std::string_view line);

// Headings and non-empty list items in document order; nothing inside a "```" fence,
// and a fence never closed hides the rest of the note.
std::vector<OutlineItem> build_outline(std::string_view text);

// Lines `start` up to the next heading of `level` or less (fences not considered), joined
// with "\n" and trimmed.
std::string extract_section(const std::vector<std::string_view>& lines, std::size_t start, int level);

}  // namespace qvl::app
