/*
 * Finds the headings of a note text and turns one heading into JSON. The scan walks the text one
 * line at a time and carries only one piece of state between lines: whether it is inside a fence.
 * Each line has its leading white space removed and is tested for a fence before its run of "#" is
 * checked.
 */
#include "markdown/note_headings.h"

#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

// Decodes one scalar at a time and stops at the first one that is not white space or does not
// decode, so an invalid byte ends the trim and stays in the line.
std::string_view trim_leading_whitespace(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t at = start;
    auto c = next_scalar(line, at);
    if (!c || !is_unicode_whitespace(*c)) break;
    start = at;
  }
  return line.substr(start);
}

bool opens_or_closes_fence(std::string_view line) {
  return line.starts_with("```") || line.starts_with("~~~");
}

}  // namespace

std::vector<NoteHeading> note_headings(std::string_view text) {
  std::vector<NoteHeading> headings;
  bool in_fence = false;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t feed = text.find('\n', line_start);
    // The line keeps its own line feed, and a last piece without one runs to the end of the text.
    // The offset is taken before trimming, so "  # A" starting at byte 10 gets the id "h-10".
    std::size_t line_end = feed == std::string_view::npos ? text.size() : feed + 1;
    std::size_t offset = line_start;
    std::string_view line = trim_leading_whitespace(text.substr(line_start, line_end - line_start));
    line_start = line_end;

    if (line.empty()) continue;
    if (opens_or_closes_fence(line)) {
      // Any fence line toggles the flag, so a "~~~" line closes a fence that "```" opened.
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) continue;

    std::size_t hashes = line.find_first_not_of('#');
    if (hashes == std::string_view::npos) continue;  // only "#", nothing after them
    // Example: "### Plan" gives hashes = 3 and line[3] == ' ', so level 3 and title "Plan". Seven
    // "#" are refused. "#x" fails the space test. hashes == 0 means the line does not start with
    // "#".
    if (hashes < 1 || hashes > 6 || line[hashes] != ' ') continue;
    std::string title(trim_unicode_whitespace(line.substr(hashes + 1)));
    headings.push_back(NoteHeading{"h-" + std::to_string(offset), std::move(title),
                                   static_cast<int>(hashes), offset});
  }
  return headings;
}

Json heading_to_json(const NoteHeading& heading) {
  return Json{{"id", heading.id},
              {"level", heading.level},
              {"offset", heading.offset},
              {"title", heading.title}};
}

}  // namespace qvl::core
