#include "export/note_export.h"

#include <cerrno>
#include <system_error>

#include "remove_entry.h"
#include "create_folders.h"
#include "atomic_replace.h"
#include "images/body_image_policy.h"
#include "export/export_file_name.h"
#include "export/export_format.h"
#include "markdown/html_media_refs.h"
#include "base/identifier.h"
#include "tools/read_note.h"
#include "vault/reference_path.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "base/required_string_arg.h"
#include "entry_status.h"
#include "vault/vault_walk.h"
#include "export/work_log_section.h"
#include "vault/write_atomic.h"

namespace qvl::core {
namespace {

constexpr std::string_view kOutputTaken = "同名输出已存在，未覆盖；请使用修订文件名";

bool name_exists(const std::filesystem::path& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kAsIs);
  return kind && kind->has_value();
}

}  // namespace

Result<void> create_export_output(const std::filesystem::path& temp, const std::filesystem::path& output,
                                  ClaimFileName claim) {
  auto size = sys::file_size(temp);
  if (!size) return std::unexpected(io_fault(size.error()));
  if (*size == 0) return fail(kExportError, "导出文件为空");

  auto claimed = claim(temp, output);
  if (claimed) return {};
  if (claimed.error().code == EEXIST || name_exists(output)) return fail(kExportConflict, kOutputTaken);
  return fail(kExportError, sys::describe(claimed.error()));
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

namespace {

constexpr std::string_view kOnlyMarkdown = "仅支持 Markdown 笔记";
constexpr std::string_view kOfflineImages = "离线导出需要笔记库内相对图片引用；请先通过 insert_image 复制图片";

// The images the text refers to, read from the vault and keyed by their vault-relative
// paths. The text passed the body image policy already; what is left to refuse is what an
// export cannot carry: an absolute reference would name, in the copy, a file that did not
// travel with it.
Result<ExportEntries> collect_images(const CanonicalVault& vault, std::string_view note_path,
                                     std::string_view text) {
  ExportEntries images;
  const std::string folder = std::filesystem::path(std::string(note_path)).parent_path().native();
  std::string bytes;
  for (const std::string& reference : html_media_refs(text)) {
    if (is_inline_image(reference)) continue;  // travels inside the text
    auto decoded = percent_decode_reference(reference);
    if (!decoded) return std::unexpected(decoded.error());
    if (is_absolute_reference(*decoded)) return fail(kExternalAssetAuthRequired, kOfflineImages);
    auto relative = resolve_reference_path(folder, *decoded);
    if (!relative) return std::unexpected(relative.error());
    auto resolved = resolve_relative_path(vault, *relative);
    if (!resolved) return std::unexpected(resolved.error());
    if (images.contains(resolved->relative)) continue;

    auto read = sys::read_regular_file(resolved->full, bytes);
    if (!read) return std::unexpected(io_fault(read.error()));
    if (!*read) {
      auto kind = sys::entry_kind(resolved->full, sys::LinkAtName::kFollow);
      return std::unexpected(io_fault(kind && *kind == sys::EntryKind::directory ? EISDIR : EINVAL));
    }
    images.emplace(std::move(resolved->relative), bytes);
  }
  return images;
}

Result<Json> export_md(const std::filesystem::path& output, const std::string& note_path, std::string_view text,
                       const ExportEntries& images) {
  std::string stem = std::filesystem::path(note_path).stem().native();
  std::filesystem::path folder = output.parent_path() / (stem + "-" + new_identifier());
  // Made here, never taken over, so that removing it after a failure removes only ours.
  if (auto made = sys::create_folder(folder, 0755); !made) return std::unexpected(io_fault(made.error()));
  if (auto written = write_export_files(folder, note_path, text, images); !written) {
    (void)sys::remove_tree(folder);
    return std::unexpected(written.error());
  }
  return Json{{"format", "md"}, {"path", (folder / note_path).native()}};
}

}  // namespace

Result<Json> export_note(const Access& access, const CanonicalVault& vault, const Json& args) {
  auto path = required_string_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  auto note = resolve_relative_path(vault, *path);
  if (!note) return std::unexpected(note.error());
  if (!has_note_extension(note->relative)) return fail(kInvalidPath, kOnlyMarkdown);

  auto format = required_string_arg(args, "format");
  if (!format) return std::unexpected(format.error());
  if (needs_app_page(*format)) return fail(kAppUnavailable, "Word/PDF 需要打开 App");
  if (!is_export_format(*format)) return fail(kInvalidArgument, kUnknownExportFormat);

  auto read = read_note(vault, note->relative);
  if (!read) {
    // The export reads the note as text; bytes that are not text are a failure to read.
    if (read.error().code == kInvalidContent) return std::unexpected(io_fault_text(read.error().message));
    return std::unexpected(read.error());
  }
  auto text = select_work_log_section(read->content, args);
  if (!text) return std::unexpected(text.error());

  if (auto allowed = check_body_images(access.image_directories, vault, note->relative, *text); !allowed) {
    return std::unexpected(allowed.error());
  }
  auto output = validate_export_file_name(access.export_directory, note->relative, *format, args);
  if (!output) return std::unexpected(output.error());
  auto entries = collect_images(vault, note->relative, *text);
  if (!entries) return std::unexpected(entries.error());

  if (*format == "md") {
    if (args.contains("fileName")) {
      return fail(kInvalidArgument, "Markdown 附件导出保留原目录布局，不支持 fileName；请使用 docx、pdf 或 zip");
    }
    entries->erase(note->relative);  // the note's own name holds its text, written last
    return export_md(*output, note->relative, *text, *entries);
  }

  (*entries)[note->relative] = std::move(*text);
  std::filesystem::path temp = output->parent_path() / (".qvl-export-" + new_identifier() + ".tmp");
  if (auto exported = export_zip(temp, *entries, *output); !exported) return std::unexpected(exported.error());
  return Json{{"format", "zip"}, {"path", output->native()}};
}

}  // namespace qvl::core
