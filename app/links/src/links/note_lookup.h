#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "vault/note_entry.h"
#include "links/wiki_link_syntax.h"

namespace qvl::app {

// Which note a link target means, built afresh from a walk for every command: the key of
// a note's path always means that note (a later equal key replacing an earlier one), the
// key of a title the first note in walk order that has it.
using NoteLookup = std::unordered_map<std::string, NoteEntry>;

struct ResolvedNote {
  std::string path;      // absolute, as the walk gave it
  std::string relative;  // "/" separators
  std::string title;

  bool operator==(const ResolvedNote&) const = default;
};

struct ResolvedLink {
  ParsedWikiLink link;
  std::optional<ResolvedNote> note;  // none when the target names no note
};

NoteLookup build_note_lookup(const std::vector<NoteEntry>& notes);

// The note `target` means, taken whole: a "#" or "|" left in it is part of the key.
std::optional<ResolvedNote> find_note_by_key(std::string_view target, const NoteLookup& lookup);

ResolvedLink resolve_parsed_link(const ParsedWikiLink& link, const NoteLookup& lookup);

// {"path", "relative", "title"}.
core::OrderedJson resolved_note_to_json(const ResolvedNote& note);
// The link's five members, then "resolved", "path", "relative", "title" (null unresolved).
core::OrderedJson resolved_link_to_json(const ResolvedLink& link);

}  // namespace qvl::app
