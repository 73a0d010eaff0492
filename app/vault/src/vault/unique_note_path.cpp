/*
 * Picks a free vault-relative note path and derives a note's title and opening text.
 * unique_note_path cleans the stem, then counts upward until the name is neither among the listed
 * notes nor present on disk.
 */
#include "vault/unique_note_path.h"

#include <set>

#include "base/unicode_text.h"
#include "entry_status.h"
#include "vault/page_relative_path.h"

namespace qvl::app {
namespace {

bool taken_on_disk(const core::CanonicalVault& root, const std::string& candidate) {
  // Any entry there, a link included, makes the name taken.
  auto kind = sys::entry_kind(root.path() / candidate, sys::LinkAtName::kAsIs);
  return kind && kind->has_value();
}


}  // namespace

std::string unique_note_path(const core::CanonicalVault& root, const std::vector<NoteEntry>& notes,
                             std::string_view stem, std::string_view folder) {
  std::string base;
  for (char c : core::trim_unicode_whitespace(stem)) {
    if (kForbiddenNameCharacters.find(c) == std::string_view::npos) base += c;
  }
  if (base.empty()) base = kUntitledNoteName;
  std::string prefix = page_relative_path(folder);
  if (!prefix.empty()) prefix += "/";

  std::set<std::string, std::less<>> taken;
  for (const auto& note : notes) taken.insert(page_relative_path(note.relative));

  std::string candidate = prefix + base + ".md";
  // With notes "a/Plan.md" and "a/Plan-1.md", folder "a" and stem "Plan", the loop answers
  // "a/Plan-2.md".
  for (unsigned long counter = 1; taken.contains(candidate) || taken_on_disk(root, candidate); ++counter) {
    candidate = prefix + base + "-" + std::to_string(counter) + ".md";
  }
  return candidate;
}

std::string note_title(std::string_view relative) {
  // Without a "/", rfind's npos plus one is 0, so the whole text is the name; every trailing ".md"
  // is dropped, so "x.md.md" gives "x".
  std::string_view name = relative.substr(relative.rfind('/') + 1);
  while (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

std::string new_note_text(std::string_view relative) { return "# " + note_title(relative) + "\n\n"; }

}  // namespace qvl::app
