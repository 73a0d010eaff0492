#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "directory_handle.h"
#include "vault/note_entry.h"
#include "base/fault.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

// Every note of the vault in walk order (list_notes_in_folder over the whole vault).
core::Result<std::vector<NoteEntry>> collect_vault_notes(const core::CanonicalVault& root);

// The text of a note as the link commands read it: a regular file's bytes that are valid
// UTF-8 and a note the editor can hold (note_text_refusal), one leading byte-order mark
// removed; none otherwise. `bytes` is the caller's
// buffer, so one allocation serves a walk.
bool read_note_text(const std::string& path, std::string& bytes);
// The same for the note at `relative` ("/"-separated) below the vault's own handle,
// following no link on the way, as the walk that listed it followed none: a walk over the
// whole vault resolves two names a note instead of its whole path.
bool read_note_text(const sys::DirectoryHandle& vault, std::string_view relative, std::string& bytes);

}  // namespace qvl::app
