/*
 * Builds the text the parser reads: a leading UTF-8 byte-order mark is dropped, and only when a
 * NUL is present is the note copied into storage_, with each NUL written as the three bytes of
 * U+FFFD. replaced_ holds, in ascending order, where each replacement starts in that copy, which
 * is what to_note needs to map offsets back. split_lines cuts any text into Line ranges.
 */
#include "markdown/parser_text.h"

#include <algorithm>

#include "markdown/parser_chars.h"

namespace qvl::core::markdown_scan {

ParserText::ParserText(std::string_view note) {
  std::size_t start = note.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  bom_ = start;
  // With no NUL the text is a view of the note, replaced_ stays empty, and to_note only adds bom_.
  if (note.find('\0', start) == std::string_view::npos) {
    text_ = note.substr(start);
    return;
  }
  storage_.reserve(note.size() + 16);
  for (std::size_t i = start; i < note.size(); ++i) {
    if (note[i] == '\0') {
      replaced_.push_back(storage_.size());
      storage_ += "\xEF\xBF\xBD";
    } else {
      storage_ += note[i];
    }
  }
  text_ = storage_;
}

std::size_t ParserText::to_note(std::size_t at) const {
  auto after = std::upper_bound(replaced_.begin(), replaced_.end(), at);
  auto before = static_cast<std::size_t>(after - replaced_.begin());  // replacements at or before
  // Each earlier replacement added two bytes. Example with no BOM and NULs at note offsets 5 and
  // 9: replaced_ = {5, 11}. at = 12 lies inside the second U+FFFD and maps to 11 - 2 = 9. at = 14
  // maps to 14 - 4 = 10.
  if (before > 0 && at < replaced_[before - 1] + 3) {
    return replaced_[before - 1] - 2 * (before - 1) + bom_;  // within a U+FFFD: its NUL
  }
  return at - 2 * before + bom_;
}

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t begin = i;
    while (i < text.size() && !is_line_end(text[i])) ++i;
    std::size_t end = i;
    if (i < text.size()) {
      // "\r\n" counts as one line end, and a lone '\r' ends a line as well.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
    }
    lines.push_back({begin, end, i});
  }
  return lines;
}

}  // namespace qvl::core::markdown_scan
