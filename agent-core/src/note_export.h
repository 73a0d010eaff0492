#pragma once

// Export of one note, or one dated section of it, out of the vault into the export folder
// of the grant, with the images it references. Nothing in the vault changes, and an
// output is never overwritten: it is written under a temporary name and then claimed
// under its final name only where that name is free.

#include <filesystem>
#include <string_view>

#include "access.h"
#include "canonical_vault.h"
#include "claim_file_name.h"
#include "export_archive.h"
#include "fault.h"
#include "json.h"

namespace qvl::core {

// How a finished file takes its final name; tests stand in for file systems that lack
// the system's atomic ways.
using ClaimFileName = sys::SysResult<void> (*)(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

// Puts the finished temporary file `temp` under the name `output`, never replacing
// anything there, and so removes the name `temp`.
// - `temp` cannot be examined: IO_ERROR; it is empty: EXPORT_ERROR "导出文件为空" (and it
//   stays for its caller to remove);
// - something exists at `output`, or appeared there while the claim failed for another
//   reason: EXPORT_CONFLICT "同名输出已存在，未覆盖；请使用修订文件名";
// - the claim failed otherwise (a file system that can neither rename without replacing
//   nor link): EXPORT_ERROR with the system's text.
// The desktop program finishes the Word and PDF files its page renders with this too.
Result<void> create_export_output(const std::filesystem::path& temp, const std::filesystem::path& output,
                                  ClaimFileName claim = &sys::claim_file_name);

// Writes the archive of `entries` (zip_export_entries) to the new file `temp` (which must
// not exist: IO_ERROR), flushed, then create_export_output to `output`. On every failure
// `temp` is removed again and `output` is untouched.
Result<void> export_zip(const std::filesystem::path& temp, const ExportEntries& entries,
                        const std::filesystem::path& output, ClaimFileName claim = &sys::claim_file_name);

// The "md" layout inside `folder`: each of `images` in entry order at its vault-relative
// path, then `note_text` at `note_path` (vault-relative, normalised), each written with
// write_atomic (folders created on the way). Stops at the first failure and answers it;
// what was written stays for the caller to remove.
Result<void> write_export_files(const std::filesystem::path& folder, std::string_view note_path,
                                std::string_view note_text, const ExportEntries& images);

}  // namespace qvl::core
