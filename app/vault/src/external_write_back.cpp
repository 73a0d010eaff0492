/*
 * Builds the text that is written back to an outside file from a note's text. When the note has no
 * imported preamble, the outside file's preamble is kept. When the note and the outside file sit
 * in different folders, image references under "assets/" are rewritten so they resolve from the
 * outside folder.
 */
#include "external_write_back.h"

#include "base/unicode_text.h"
#include "entry_status.h"
#include "markdown_import_text.h"

namespace qvl::app {

std::string outside_file_text(std::string_view outside_text, std::string_view note_text,
                              const std::filesystem::path& note_folder, const std::filesystem::path& outside_folder) {
  std::string text;
  if (imported_markdown_preamble(note_text).empty()) text = imported_markdown_preamble(outside_text);
  const std::filesystem::path way = note_folder.lexically_relative(outside_folder);
  // In the same folder every reference already resolves, so only the preamble is added.
  if (way.empty() || way == ".") return text + std::string(note_text);

  // Example: for a note folder "/v/notes" and an outside folder "/home/d", the way is
  // "../../v/notes", so "assets/a.png" becomes "../../v/notes/assets/a.png".
  const std::string prefix = way.generic_string() + "/";
  ImageCopier rebase = [&](std::string_view reference, ImageReferenceForm form,
                           ImageCopyMemo&) -> std::optional<std::string> {
    // An embed is found by name, not by place, and stays as the note writes it.
    if (form == ImageReferenceForm::embed) return std::nullopt;
    const std::string_view trimmed = core::trim_unicode_whitespace(reference);
    if (!trimmed.starts_with("assets/") || trimmed.find('\0') != std::string_view::npos) return std::nullopt;
    auto kind = sys::entry_kind(note_folder / trimmed, sys::LinkAtName::kFollow);
    // Only references to existing regular files are rewritten; any others stay as the note writes
    // them.
    if (!kind || *kind != sys::EntryKind::regular) return std::nullopt;
    return prefix + std::string(trimmed);
  };
  return text + rewrite_html_images(rewrite_markdown_images(note_text, rebase), rebase);
}

}  // namespace qvl::app
