/*
 * Reads a settings file whole after looking it up, following links. An absent entry, or one whose
 * kind cannot be told, gives no text. A read failure, a non-regular entry or bytes that are not
 * UTF-8 give a fault in the caller's context.
 */
#include "settings/settings_file.h"

#include <cerrno>

#include "base/utf8.h"
#include "entry_status.h"
#include "regular_file.h"

namespace qvl::app {

core::Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& path, std::string_view context) {
  auto present = sys::entry_kind(path, sys::LinkAtName::kFollow);
  if (!present || !*present) return std::nullopt;
  std::string bytes;
  auto read = sys::read_regular_file(path, bytes);
  if (!read) return core::refuse(context, sys::describe(read.error()));
  // A false answer from the reader means the entry was not a regular file, reported with EISDIR's
  // text.
  if (!*read) return core::refuse(context, sys::os_error_text(EISDIR));
  if (!core::is_valid_utf8(bytes)) return core::refuse(context, "内容不是有效的 UTF-8 文本");
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace qvl::app
