#pragma once

#include <string>
#include <string_view>

namespace qvl::shell {

// The CJK fonts draw an ideograph and the radical of the same shape with one glyph, and
// the PDF writer names each glyph by the lowest code point that shows it: the text of an
// export then reads "⼯具⽬录" (Kangxi radicals) where the note says "工具目录", and
// search and copy in the PDF fail. This maps the radicals of every ToUnicode table back to
// the ideographs they stand for (their compatibility forms) and appends the corrected
// tables as an incremental update, so nothing of the file as written changes.
// Answers `pdf` unchanged when it maps no radical or has a structure this does not read
// (a cross-reference stream, an encrypted file).
std::string with_readable_text(std::string_view pdf);

}  // namespace qvl::shell
