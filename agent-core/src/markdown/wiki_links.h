#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvl::core {

// The targets of the wiki links in a note text, in order, duplicates kept. A link is
// "[[", at least one character other than "]" and line feed, then "]]", matched left to
// right without overlaps; code spans and blocks are not special, and an embed's leading
// "!" lies outside the match. The target is the text up to the first "|" (label) or "#"
// (heading), trimmed of Unicode white space; an empty target is no link.
std::vector<std::string> wiki_link_targets(std::string_view text);

// A vault's notes (sorted vault-relative "/" paths, as list_vault_notes gives them),
// indexed once so that every link of a query resolves against the same list.
class NoteIndex {
 public:
  explicit NoteIndex(std::vector<std::string> sorted_paths);

  const std::vector<std::string>& paths() const { return paths_; }
  bool contains(std::string_view path) const;
  // The one note whose file stem (last part without its last extension) is `stem`,
  // exactly; none when no note or more than one has it.
  std::optional<std::string_view> only_note_with_stem(std::string_view stem) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  static constexpr std::size_t kAmbiguous = static_cast<std::size_t>(-1);

  std::vector<std::string> paths_;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> by_stem_;
};

// The last part of a vault-relative path without its last extension: "a/Plan.md" gives
// "Plan", "a/x.tar.md" gives "x.tar".
std::string_view file_stem(std::string_view path);

// The note a link target means, seen from the note at `linking_path`:
// 1. every trailing ".md" is removed (case-sensitive: "Plan.MD" keeps its extension);
// 2. a target with "/" or "\" names the note at that vault path plus ".md", else the one
//    at that path taken from the linking note's folder ("\" read as "/", "." and ".."
//    resolved, never above the vault);
// 3. otherwise, or when step 2 finds nothing, the only note whose file stem equals the
//    target exactly. A stem shared by two notes resolves to nothing.
std::optional<std::string> resolve_link_target(const NoteIndex& notes, std::string_view linking_path,
                                               std::string_view target);

// Whether one of `targets`, written in the note at `linking_path`, resolves to exactly
// the path text `path`.
bool links_to_note(const NoteIndex& notes, std::string_view linking_path,
                   std::span<const std::string> targets, std::string_view path);

}  // namespace qvl::core
