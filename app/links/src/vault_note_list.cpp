/*
 * Gathers the note entries a walk of the vault visits, and reads one note as UTF-8 text.
 */
#include "vault_note_list.h"

#include "base/fast_utf8_check.h"
#include "regular_file.h"

namespace qvl::app {

TextResult<std::vector<NoteEntry>> collect_vault_notes(const core::CanonicalVault& root) {
  std::vector<NoteEntry> notes;
  auto walked = list_notes_in_folder(root.path(), root, [&](const NoteEntry& entry) -> TextResult<VisitStep> {
    notes.push_back(entry);
    return VisitStep::kContinue;
  });
  if (!walked) return std::unexpected(walked.error());
  return notes;
}

bool read_note_text(const std::string& path, std::string& bytes) {
  auto read = sys::read_regular_file(path, bytes);
  // Every failure clears `bytes` and answers false, so a caller never keeps partial or non-UTF-8
  // text.
  if (!read || !*read || !core::is_valid_utf8_fast(bytes)) {
    bytes.clear();
    return false;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return true;
}

}  // namespace qvl::app
