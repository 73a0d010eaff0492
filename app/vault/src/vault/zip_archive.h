#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/fault.h"

namespace qvl::app {

// One entry of write_zip_archive: its name in the archive and where its bytes come from,
// the file `disk_path` when given and not blank, else the UTF-8 of `text_content`, else
// nothing (an empty file).
struct ZipArchiveEntry {
  std::string zip_path;
  std::optional<std::string> disk_path;
  std::optional<std::string> text_content;
};

// Reads a ZipArchiveEntry from the page's object {"zipPath", "diskPath"?, "textContent"?}
// (other keys ignored; the optional two may be null) or array [zipPath, diskPath,
// textContent]. The error is the reason the page sees ("missing field `zipPath`", ...).
std::expected<ZipArchiveEntry, std::string> read_zip_archive_entry(const core::Json& value);

// A field of an entry as it is used: blanks (ASCII white space) removed at both ends.
std::string trimmed_zip_field(std::string_view text);

// Packs `entries` into the ZIP file `dest`: in their order, each named by its trimmed
// `zip_path` (a blank name skips the entry), which must stay inside the folder it is
// unpacked into: relative, no empty, "." or ".." segment, no "\" (never turned into
// "/"); Deflate level 6, dated 1980-01-01 00:00:00, mode 0644 of a regular file, names flagged UTF-8; file
// entries only. The archive is built whole in memory and then written through a
// temporary file renamed over `dest`, so any failure leaves `dest` as it was (or absent)
// and never a partial archive.
// Refusals: "ZIP 中没有可打包的文件" (no entries), "ZIP 条目名无效: {name}", "创建目录失败: {}",
// "写入 ZIP 条目失败 ({name}): {}" (a name used twice among others),
// "读取文件失败 ({diskPath}): {}", "写入 ZIP 内容失败 ({name}): {}",
// "写入 ZIP 文本失败 ({name}): {}", "完成 ZIP 失败: {}", "创建 ZIP 失败: {}" (the file
// cannot be written).
core::Result<void> write_zip_archive(std::string_view dest, const std::vector<ZipArchiveEntry>& entries);

}  // namespace qvl::app
