#include "links/vault_note_list.h"

#include "base/fast_utf8_check.h"
#include "vault/note_text_limits.h"
#include "regular_file.h"

namespace qvl::app {

core::Result<std::vector<NoteEntry>> collect_vault_notes(const core::CanonicalVault& root) {
  std::vector<NoteEntry> notes;
  auto walked = list_notes_in_folder(root.path(), root, [&](const NoteEntry& entry) -> core::Result<VisitStep> {
    notes.push_back(entry);
    return VisitStep::kContinue;
  });
  if (!walked) return std::unexpected(walked.error());
  return notes;
}

namespace {

bool keep_note_text(const sys::SysResult<bool>& read, std::string& bytes) {
  if (!read || !*read || note_text_refusal(bytes) || !core::is_valid_utf8_fast(bytes)) {
    bytes.clear();
    return false;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return true;
}

}  // namespace

// A file the editor could not hold is no note to these commands either: a huge file in the
// vault must not hold up every link and search command behind it.
bool read_note_text(const std::string& path, std::string& bytes) {
  return keep_note_text(sys::read_regular_file(path, bytes, kNoteByteLimit + 1), bytes);
}

bool read_note_text(const sys::DirectoryHandle& vault, std::string_view relative, std::string& bytes) {
  return keep_note_text(sys::read_regular_file_beneath(vault, relative, bytes, kNoteByteLimit + 1), bytes);
}

}  // namespace qvl::app
