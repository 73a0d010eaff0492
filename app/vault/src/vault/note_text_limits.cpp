/*
 * Refuses bytes the editor cannot hold; size is judged first, so an oversized file holding NUL
 * gets the size text.
 */
#include "vault/note_text_limits.h"

namespace qvl::app {

std::optional<std::string> note_text_refusal(std::string_view bytes) {
  if (bytes.size() > kNoteByteLimit) return std::string("文件过大（超过 32 MB），编辑器无法容纳");
  if (bytes.find('\0') != std::string_view::npos) return std::string("文件不是文本（含有空字节）");
  return std::nullopt;
}

}  // namespace qvl::app
