#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::core {

// The answer to a heading identifier that names no heading of the note: the note changed
// since the assistant read it, or the identifier came from elsewhere.
inline constexpr std::string_view kStaleHeadingMessage = "章节标识无效，请重新读取笔记";

// The note `text` with `insertion` placed at the end of the note, or, with `heading_id`,
// at the end of that heading's section: before the first later heading of the same or a
// higher rank (deeper headings belong to the section), else at the end. The text before
// that point loses its trailing white space, the insertion its surrounding white space
// (Unicode White_Space, line breaks included), and the three parts are joined as
// "{head}\n\n{insertion}\n\n{tail}", so at the end of the note the result ends in two
// line breaks. Headings are those of note_headings (none inside fenced code).
// - `heading_id` equals the `id` of no heading of `text` (the empty text included):
//   AMBIGUOUS_TARGET kStaleHeadingMessage.
Result<std::string> insert_at_heading(std::string_view text, std::string_view insertion,
                                      std::optional<std::string_view> heading_id);

}  // namespace qvl::core
