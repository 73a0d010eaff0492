#include "vault/external_write_back.h"

#include "base/unicode_text.h"
#include "entry_status.h"
#include "images/body_image_policy.h"
#include "vault/markdown_import_text.h"
#include "plans/reference_rewrite.h"

namespace qvl::app {
namespace {

// The outside file's preamble for a note text. A note that opens with white space of its
// own gets the preamble only up to its last line's end, so the blank lines between the
// preamble and the text do not grow with every save.
std::string outside_preamble(std::string_view outside_text, std::string_view note_text) {
  std::string_view preamble = imported_markdown_preamble(outside_text);
  if (core::trim_unicode_whitespace_start(note_text).size() == note_text.size()) return std::string(preamble);
  const std::string_view kept = core::trim_unicode_whitespace(preamble);
  std::size_t end = kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - preamble.data()) + kept.size();
  if (preamble.substr(end, 2) == "\r\n") {
    end += 2;
  } else if (preamble.substr(end, 1) == "\n") {
    end += 1;
  }
  return std::string(preamble.substr(0, end));
}

}  // namespace

std::string outside_file_text(std::string_view outside_text, std::string_view note_text,
                              const std::filesystem::path& note_folder, const std::filesystem::path& outside_folder) {
  // Leading white space alone is no preamble of the note's: the outside file's still goes first.
  std::string text;
  if (core::trim_unicode_whitespace(imported_markdown_preamble(note_text)).empty()) {
    text = outside_preamble(outside_text, note_text);
  }
  const std::filesystem::path way = note_folder.lexically_relative(outside_folder);
  if (way.empty() || way == ".") return text + std::string(note_text);

  const std::string prefix = way.generic_string() + "/";
  ImageCopier rebase = [&](std::string_view reference, ImageReferenceForm form,
                           ImageCopyMemo&) -> std::optional<std::string> {
    // An embed is found by name, not by place, and stays as the note writes it.
    if (form == ImageReferenceForm::embed) return std::nullopt;
    std::string trimmed(core::trim_unicode_whitespace(reference));
    // A Markdown target is percent-encoded, and so is the way to it written back.
    const bool encoded = form == ImageReferenceForm::markdown;
    if (encoded) {
      auto decoded = core::percent_decode_reference(trimmed);
      if (!decoded) return std::nullopt;
      trimmed = std::move(*decoded);
    }
    if (!trimmed.starts_with("assets/") || trimmed.find('\0') != std::string::npos) return std::nullopt;
    auto kind = sys::entry_kind(note_folder / trimmed, sys::LinkAtName::kFollow);
    if (!kind || *kind != sys::EntryKind::regular) return std::nullopt;
    return encoded ? core::encode_reference_path(prefix + trimmed) : prefix + trimmed;
  };
  return text + rewrite_html_images(rewrite_markdown_images(note_text, rebase), rebase);
}

}  // namespace qvl::app
