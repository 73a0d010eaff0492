/*
 * Finishes export files. create_export_output gives a written temporary file its final name
 * through a ClaimFileName function that never replaces, and sorts its failures into error codes.
 * export_zip builds the archive, stages it at `temp` and only then claims it. write_export_files
 * writes the "md" layout: every image first, then the note.
 */
#include "note_export.h"

#include <system_error>

#include "atomic_replace.h"
#include "write_atomic.h"

namespace qvl::core {
namespace {

constexpr std::string_view kOutputTaken = "同名输出已存在，未覆盖；请使用修订文件名";

// symlink_status counts a dangling link as a taken name. A failed look counts as no name.
bool name_exists(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

Result<void> create_export_output(const std::filesystem::path& temp, const std::filesystem::path& output,
                                  ClaimFileName claim) {
  std::error_code error;
  // This fails when `temp` is missing or its size cannot be read, which gives IO_ERROR.
  std::uintmax_t size = std::filesystem::file_size(temp, error);
  if (error) return std::unexpected(io_fault(error));
  // This is checked before the claim so that an empty file never takes the output name.
  if (size == 0) return fail("EXPORT_ERROR", "导出文件为空");

  auto claimed = claim(temp, output);
  if (claimed) return {};
  // A claim that failed for some other reason is still reported as a conflict when a name now
  // exists at `output`.
  if (claimed.error().code == EEXIST || name_exists(output)) return fail("EXPORT_CONFLICT", kOutputTaken);
  return fail("EXPORT_ERROR", sys::describe(claimed.error()));
}

Result<void> export_zip(const std::filesystem::path& temp, const ExportEntries& entries,
                        const std::filesystem::path& output, ClaimFileName claim) {
  auto archive = zip_export_entries(entries);
  if (!archive) return std::unexpected(archive.error());

  // Staged as its own target: created new (O_EXCL), written whole and flushed, and removed
  // by the guard on every way out unless the claim below has moved it. It is never
  // committed, which would replace.
  auto staged = sys::stage_replace(temp, temp.filename().native(), *archive, 0644);
  if (!staged) return std::unexpected(io_fault(staged.error()));
  return create_export_output(temp, output, claim);
}

Result<void> write_export_files(const std::filesystem::path& folder, std::string_view note_path,
                                std::string_view note_text, const ExportEntries& images) {
  for (const auto& [path, bytes] : images) {
    if (auto written = write_atomic(folder / path, bytes, FileMode::kShared); !written) return written;
  }
  return write_atomic(folder / std::string(note_path), note_text, FileMode::kShared);
}

}  // namespace qvl::core
