#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/json.h"
#include "base/fault.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

// One note of a vault walk.
struct NoteEntry {
  std::string path;      // the vault root joined with `relative`
  std::string relative;  // vault-relative, "/" separators

  bool operator==(const NoteEntry&) const = default;
};

// {"path": ..., "relative": ...} in that order.
core::OrderedJson note_entry_to_json(const NoteEntry& entry);

enum class VisitStep { kContinue, kStop };

// What a visitor answers for each note: go on, end the listing without error, or an
// error text that ends the listing with that text.
using NoteVisitor = std::function<core::Result<VisitStep>(const NoteEntry&)>;

// Hands `visit` every note of the vault (the agent core's note walk, so links, hidden
// names and the skipped folders are passed over alike in every program) that lies in
// `folder` or below it, in ascending byte order of `relative`. `folder` is compared with
// the joined paths component by component, so it must be spelled as `root` is (canonical).
// A folder that does not exist calls no visitor and succeeds; a failed walk answers its
// fault as "CODE: message".
core::Result<void> list_notes_in_folder(const std::filesystem::path& folder, const core::CanonicalVault& root,
                                      const NoteVisitor& visit);

}  // namespace qvl::app
