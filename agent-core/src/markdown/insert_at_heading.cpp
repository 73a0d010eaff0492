/*
 * Splices an insertion into a note at one cut point: the note's end, or where a named heading's
 * section ends among note_headings. The head is trimmed at its end, the insertion on both sides,
 * and blank lines frame the insertion.
 */
#include "markdown/insert_at_heading.h"

#include <vector>

#include "markdown/note_headings.h"
#include "base/unicode_text.h"

namespace qvl::core {
namespace {

std::string_view without_trailing_whitespace(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  // An empty or all-white-space head becomes empty, so the result then starts with the two line
  // breaks.
  if (trimmed.empty()) return {};
  // The trimmed view lies inside `text`; keep everything up to its end.
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

Result<std::string> insert_at_heading(std::string_view text, std::string_view insertion,
                                      std::optional<std::string_view> heading_id) {
  std::size_t cut = text.size();
  if (heading_id) {
    std::vector<NoteHeading> headings = note_headings(text);
    auto target = headings.begin();
    while (target != headings.end() && target->id != *heading_id) ++target;
    if (target == headings.end()) return fail(kAmbiguousTarget, kStaleHeadingMessage);
    for (auto later = target + 1; later != headings.end(); ++later) {
      // With a level 2 target, a later level 3 heading stays in the section, while a level 2 or 1
      // heading sets the cut.
      if (later->level <= target->level) {
        cut = later->offset;
        break;
      }
    }
  }
  std::string result(without_trailing_whitespace(text.substr(0, cut)));
  result += "\n\n";
  result += trim_unicode_whitespace(insertion);
  result += "\n\n";
  result += text.substr(cut);
  return result;
}

}  // namespace qvl::core
