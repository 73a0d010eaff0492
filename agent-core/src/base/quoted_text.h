#pragma once

#include <string>
#include <string_view>

namespace qvl::core {

// `text` in double quotes, with '"', '\\' and every control character (C0, DEL, C1)
// escaped by a backslash: \" \\ \n \r \t \0, others as \u{hex}. Other characters, Chinese
// ones too, stay as they are; a byte that is not part of valid UTF-8 becomes \xHH, so the
// result is always one line of UTF-8. The console programs write their start-up failures
// this way, so a text read from a file can never break or forge the one failure line.
std::string quoted_text(std::string_view text);

}  // namespace qvl::core
