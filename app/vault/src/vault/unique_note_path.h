#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vault/note_entry.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

// The characters a note name never keeps: : < > " / \ | ? *
inline constexpr std::string_view kForbiddenNameCharacters = ":<>\"/\\|?*";
inline constexpr std::string_view kUntitledNoteName = "未命名";

// A free vault-relative note path in `folder` ("" for the vault's top level) for `stem`:
// the stem trimmed and stripped of the forbidden characters (kUntitledNoteName when
// nothing is left), then "{base}.md", "{base}-1.md", "{base}-2.md", ... until one is
// neither among `notes` (exactly, letter case counted) nor anything at all on disk (a
// link counts), which also catches names that differ only in letter case on a file
// system that ignores it, and files the note walk skips.
std::string unique_note_path(const core::CanonicalVault& root, const std::vector<NoteEntry>& notes,
                             std::string_view stem, std::string_view folder);

// The title of a new note at `relative`: its last name with every trailing ".md" removed.
std::string note_title(std::string_view relative);

// What a new note holds: "# {title}\n\n".
std::string new_note_text(std::string_view relative);

}  // namespace qvl::app
