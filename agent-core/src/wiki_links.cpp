/*
 * Finds [[…]] link targets in note text and resolves them against an index of vault note paths.
 * NoteIndex keeps the sorted paths for binary search, plus a map from file stem to index in which
 * a stem shared by several notes is marked kAmbiguous. resolve_link_target first tries a target
 * that holds a separator as a path, both as written and from the linking note's folder, then falls
 * back to a unique stem. links_to_note tests every target of a note against one path.
 */
#include "wiki_links.h"

#include <re2/re2.h>

#include <algorithm>

#include "reference_path.h"
#include "unicode_text.h"

namespace qvl::core {

std::vector<std::string> wiki_link_targets(std::string_view text) {
  // Compiled once: RE2 objects are safe to share between threads for matching.
  static const RE2 kLink(R"(\[\[([^\]\n]+)\]\])");
  std::vector<std::string> targets;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece inner;
  // FindAndConsume moves input past each match, so links are taken left to right without overlap.
  while (RE2::FindAndConsume(&input, kLink, &inner)) {
    std::string_view target(inner.data(), inner.size());
    // Text from the first "|" (alias) or "#" (heading) on is cut: "[[daily/a#Top|A]]" gives
    // "daily/a".
    target = target.substr(0, target.find_first_of("|#"));
    target = trim_unicode_whitespace(target);
    // A link that is empty after cutting and trimming, such as "[[|x]]", adds nothing.
    if (!target.empty()) targets.emplace_back(target);
  }
  return targets;
}

// Only "/" splits here: "a/b.c.md" gives "b.c".
std::string_view file_stem(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A leading dot starts a name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// contains needs sorted_paths in ascending byte order, as list_vault_notes gives them.
NoteIndex::NoteIndex(std::vector<std::string> sorted_paths) : paths_(std::move(sorted_paths)) {
  by_stem_.reserve(paths_.size());
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    // The first note with a stem stores its index. Any later one marks the stem kAmbiguous, so
    // "a/x.md" and "b/x.md" leave "x" unresolvable by stem.
    auto [it, fresh] = by_stem_.try_emplace(std::string(file_stem(paths_[i])), i);
    if (!fresh) it->second = kAmbiguous;
  }
}

bool NoteIndex::contains(std::string_view path) const {
  return std::binary_search(paths_.begin(), paths_.end(), path,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

std::optional<std::string_view> NoteIndex::only_note_with_stem(std::string_view stem) const {
  auto it = by_stem_.find(stem);
  if (it == by_stem_.end() || it->second == kAmbiguous) return std::nullopt;
  return paths_[it->second];
}

std::optional<std::string> resolve_link_target(const NoteIndex& notes, std::string_view linking_path,
                                               std::string_view target) {
  std::string_view stem = target;
  while (stem.ends_with(".md")) stem.remove_suffix(3);

  if (stem.find_first_of("/\\") != std::string_view::npos) {
    // The target is tried as vault-relative first: "daily/x" gives "daily/x.md".
    std::string candidate = std::string(stem) + ".md";
    if (notes.contains(candidate)) return candidate;
    std::size_t slash = linking_path.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : linking_path.substr(0, slash);
    // A refused reference (above the vault, a drive or scheme) simply matches nothing.
    auto relative = resolve_reference_path(folder, candidate);
    if (relative && notes.contains(*relative)) return *relative;
  }

  // A target without a separator is found only by a stem that one note alone has: "x" gives
  // "b/x.md" when no other note's stem is "x".
  if (auto only = notes.only_note_with_stem(stem)) return std::string(*only);
  return std::nullopt;
}

bool links_to_note(const NoteIndex& notes, std::string_view linking_path,
                   std::span<const std::string> targets, std::string_view path) {
  // The answer is true when any target resolves to exactly path, byte for byte.
  return std::any_of(targets.begin(), targets.end(), [&](const std::string& target) {
    auto resolved = resolve_link_target(notes, linking_path, target);
    return resolved && *resolved == path;
  });
}

}  // namespace qvl::core
