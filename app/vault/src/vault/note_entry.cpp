#include "vault/note_entry.h"

#include "base/fault.h"
#include "canonical_path.h"
#include "entry_status.h"
#include "vault/vault_walk.h"

namespace qvl::app {

core::OrderedJson note_entry_to_json(const NoteEntry& entry) {
  core::OrderedJson json = core::OrderedJson::object();
  json["path"] = entry.path;
  json["relative"] = entry.relative;
  return json;
}

core::Result<void> list_notes_in_folder(const std::filesystem::path& folder, const core::CanonicalVault& root,
                                      const NoteVisitor& visit) {
  auto facts = sys::entry_facts(folder, sys::LinkAtName::kFollow);
  if (!facts || facts->kind != sys::EntryKind::directory) return {};
  auto notes = core::list_vault_notes(root);
  if (!notes) return std::unexpected(notes.error());
  // The whole vault (the search, the tree, the link index): every note lies in it, so no
  // note's path needs comparing.
  const bool holds_every_note = sys::path_contains(folder, root.path());
  // Joined as text: the relative names are plain, and a path object split each one into
  // its components again.
  std::string prefix = root.path().native();
  if (!prefix.ends_with('/')) prefix += '/';
  for (std::string& relative : *notes) {
    std::string full = prefix + relative;
    if (!holds_every_note && !sys::path_contains(folder, full)) continue;
    auto step = visit(NoteEntry{std::move(full), std::move(relative)});
    if (!step) return std::unexpected(step.error());
    if (*step == VisitStep::kStop) break;
  }
  return {};
}

}  // namespace qvl::app
