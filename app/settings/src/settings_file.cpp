/*
 * Reads a settings file whole after looking it up, following links. An absent entry gives no text,
 * while a read failure, a non-regular entry or bytes that are not UTF-8 give an error text.
 */
#include "settings_file.h"

#include <cerrno>

#include "base/utf8.h"
#include "entry_status.h"
#include "regular_file.h"

namespace qvl::app {

std::expected<std::optional<std::string>, std::string> read_settings_text(const std::filesystem::path& path,
                                                                          std::string_view context) {
  auto present = sys::entry_kind(path, sys::LinkAtName::kFollow);
  if (!present || !*present) return std::nullopt;
  std::string bytes;
  auto read = sys::read_regular_file(path, bytes);
  // For example, the context "读取配置失败" becomes "读取配置失败: " followed by the cause.
  const std::string head = std::string(context) + ": ";
  if (!read) return std::unexpected(head + sys::describe(read.error()));
  if (!*read) return std::unexpected(head + sys::os_error_text(EISDIR));
  if (!core::is_valid_utf8(bytes)) return std::unexpected(head + "内容不是有效的 UTF-8 文本");
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace qvl::app
