#pragma once

// Export of one note, or one dated section of it, out of the vault into the export folder
// of the grant, with the images it references. Nothing in the vault changes, and an
// output is never overwritten: it is written under a temporary name and then claimed
// under its final name only where that name is free.

#include <filesystem>
#include <string_view>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "rename_no_replace.h"
#include "export/export_archive.h"
#include "base/fault.h"
#include "base/json.h"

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

// The tool "export_note" with the grant, the vault and the arguments "path", "format"
// and the optional "sectionDate" and "fileName"; checked in this order:
// - "path" (required_string_arg), resolve_relative_path, and a note: INVALID_PATH
//   "仅支持 Markdown 笔记" for a path without the ".md" extension (any case) or that names
//   no regular file;
// - "format": "docx" and "pdf" need the desktop program's page, APP_UNAVAILABLE
//   "Word/PDF 需要打开 App"; anything but "md" and "zip", INVALID_ARGUMENT
//   "format 仅支持 md、zip、docx、pdf";
// - the note read (IO_ERROR when it cannot be, also when it is not UTF-8);
// - select_work_log_section: the whole note or the one dated section;
// - check_body_images of that text with the grant's image folders and no earlier text;
// - validate_export_file_name in the grant's export folder;
// - every image the text refers to (html_media_refs; inline "data:image/" ones stay in the
//   text) is percent-decoded (INVALID_PATH "图片路径不是 UTF-8"), must not be absolute
//   (EXTERNAL_ASSET_AUTH_REQUIRED "离线导出需要笔记库内相对图片引用；请先通过 insert_image
//   复制图片"), is resolved from the note's folder inside the vault (those rules' refusals
//   pass through) and read (IO_ERROR, also for a missing file); one file referenced twice
//   is taken once.
// "md": INVALID_ARGUMENT "Markdown 附件导出保留原目录布局，不支持 fileName；请使用 docx、pdf
// 或 zip" when "fileName" is given; else a new folder "{stem}-{uuid}" in the export folder
// receives the images and then the text under their vault-relative paths, and the answer
// is {"format": "md", "path": that folder joined with the note's normalised path}. A
// failure removes the folder with everything in it.
// "zip": the archive of the images and the text, written as ".qvl-export-{uuid}.tmp"
// beside the output and claimed under the output name (export_zip); the answer is
// {"format": "zip", "path": the output}. Nothing in the vault changes; the caller holds
// the vault's "operation" lock so that nothing else does meanwhile.
Result<Json> export_note(const Access& access, const CanonicalVault& vault, const Json& args);

// The "md" layout inside `folder`: each of `images` in entry order at its vault-relative
// path, then `note_text` at `note_path` (vault-relative, normalised), each written with
// write_atomic (folders created on the way). Stops at the first failure and answers it;
// what was written stays for the caller to remove.
Result<void> write_export_files(const std::filesystem::path& folder, std::string_view note_path,
                                std::string_view note_text, const ExportEntries& images);

}  // namespace qvl::core
