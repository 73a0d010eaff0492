#pragma once

// The formats a note can be exported in, in the order the tools offer them. "md" and "zip"
// are written by the core; "docx" and "pdf" need the desktop program's page.

#include <array>
#include <string_view>

namespace qvl::core {

inline constexpr std::array<std::string_view, 4> kExportFormats = {"md", "zip", "docx", "pdf"};

// What a format outside kExportFormats is refused with (INVALID_ARGUMENT).
inline constexpr std::string_view kUnknownExportFormat = "format 仅支持 md、zip、docx、pdf";

constexpr bool is_export_format(std::string_view format) {
  for (std::string_view known : kExportFormats) {
    if (format == known) return true;
  }
  return false;
}

constexpr bool needs_app_page(std::string_view format) { return format == "docx" || format == "pdf"; }

}  // namespace qvl::core
