/*
 * Checks export file names and picks the output path. is_valid_export_file_name applies the naming
 * rules through small helpers for characters, device names and the stem/extension split.
 * validate_export_file_name checks the format, then takes the optional fileName or builds a name
 * from the note's stem. It then resolves the grant's folder and refuses a name already in use;
 * nothing is created.
 */
#include "export/export_file_name.h"

#include <array>
#include <string>

#include "entry_status.h"
#include "canonical_path.h"
#include "export/export_format.h"
#include "base/ascii_case.h"
#include "base/identifier.h"
#include "base/optional_string_arg.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

// Counted in bytes: 80 three-byte Chinese characters already fill it.
constexpr std::size_t kMaxNameBytes = 240;
constexpr std::string_view kForbidden = "<>:\"/\\|?*";
bool has_allowed_characters(std::string_view name) {
  std::size_t at = 0;
  while (at < name.size()) {
    auto scalar = next_scalar(name, at);
    if (!scalar) return false;
    if (*scalar < 0x20 || (*scalar >= 0x7F && *scalar <= 0x9F)) return false;
    // Only ASCII scalars are looked up, so a multi-byte character is never compared through one of
    // its bytes.
    if (*scalar < 0x80 && kForbidden.find(static_cast<char>(*scalar)) != std::string_view::npos) return false;
  }
  return true;
}

bool is_device_name(std::string_view stem) {
  // Only the part before the first "." counts: the stem "con.tar" of "con.tar.md" gives "con" and
  // is refused, while "com0" and "com10" are not devices.
  const std::string head = ascii_lower(stem.substr(0, stem.find('.')));
  if (head == "con" || head == "prn" || head == "aux" || head == "nul") return true;
  return head.size() == 4 && (head.starts_with("com") || head.starts_with("lpt")) && head[3] >= '1' &&
         head[3] <= '9';
}

// The stem and extension as file names are commonly split: at the last ".", unless that
// "." begins the name (".pdf" is all stem, without an extension).
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

NameParts split_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // Examples: "a.b.pdf" gives stem "a.b" and extension "pdf"; ".pdf" has no extension, so it never
  // passes the format check.
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool is_valid_export_file_name(std::string_view name, std::string_view format) {
  if (name.empty() || name.size() > kMaxNameBytes || !is_valid_utf8(name)) return false;
  if (!has_allowed_characters(name)) return false;
  // Comparing lengths is enough, since trimming only shortens: white space at either end makes
  // them differ.
  if (trim_unicode_whitespace(name).size() != name.size()) return false;
  if (name.ends_with('.')) return false;
  NameParts parts = split_name(name);
  if (parts.stem.empty() || parts.stem.ends_with(' ') || parts.stem.ends_with('.')) return false;
  if (is_device_name(parts.stem)) return false;
  return parts.extension && *parts.extension == format;
}

Result<std::filesystem::path> validate_export_file_name(std::string_view export_directory,
                                                        std::string_view note_path, std::string_view format,
                                                        const Json& args) {
  if (!is_export_format(format)) return fail(kInvalidArgument, kUnknownExportFormat);

  auto given = optional_string_arg(args, "fileName");
  if (!given) return std::unexpected(given.error());
  std::string name;
  if (*given) {
    if (!is_valid_export_file_name(**given, format)) {
      return fail(kInvalidFileName, "fileName 必须是有效文件名，不含目录，且扩展名与 format 一致");
    }
    name = std::move(**given);
  } else {
    std::string stem = std::filesystem::path(std::string(note_path)).stem().native();
    // For example, note "logs/day.md" with format "zip" gives "day-<identifier>.zip".
    name = stem + "-" + new_identifier() + "." + std::string(format);
  }

  auto folder = sys::canonical_path(std::filesystem::path(std::string(export_directory)));
  if (!folder) return std::unexpected(io_fault(folder.error()));
  auto folder_kind = sys::entry_kind(*folder, sys::LinkAtName::kFollow);
  if (!folder_kind || *folder_kind != sys::EntryKind::directory) return fail(kInvalidPath, "授权导出目录不存在");

  std::filesystem::path output = *folder / name;
  // Looked at without following links: a link at the name counts as the name in use, wherever it
  // points.
  auto taken = sys::entry_kind(output, sys::LinkAtName::kAsIs);
  if (!taken) return std::unexpected(io_fault(taken.error()));
  if (*taken) {
    return fail(kExportConflict, "同名输出已存在；请核验并复用，或显式指定含日期的修订文件名");
  }
  return output;
}

}  // namespace qvl::core
