#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::app {

// The largest note the editor is given: far above any note a person writes, and small
// enough that the page stays responsive while it lays the text out.
inline constexpr std::size_t kNoteByteLimit = std::size_t(32) << 20;

// Why `bytes` (read with a limit of kNoteByteLimit + 1) cannot be a note: "文件过大（超过
// 32 MB），编辑器无法容纳" or, for bytes holding U+0000, which no text note holds,
// "文件不是文本（含有空字节）"; none when it can be one.
std::optional<std::string> note_text_refusal(std::string_view bytes);

}  // namespace qvl::app
