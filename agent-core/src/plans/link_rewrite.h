#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plans/plan.h"
#include "markdown/wiki_links.h"

namespace qvl::core {

// The vault's notes before and after one plan's moves, and the moves: what the links of
// every note of that plan are resolved against. Built once per plan, so that rewriting a
// whole vault indexes its note list twice, not once per note.
class PlanNotes {
 public:
  // `notes_before`: the vault's notes as list_vault_notes gives them (sorted "/" paths).
  // `moves`: old vault-relative path to new.
  PlanNotes(std::vector<std::string> notes_before, PathMap moves);

  const NoteIndex& before() const { return before_; }
  const NoteIndex& after() const { return after_; }
  const PathMap& moves() const { return moves_; }

 private:
  PathMap moves_;
  NoteIndex before_;
  NoteIndex after_;
};

// Whether `position` lies inside an inline code span of `line`: the successive matches of
// "`+[^`]*`+" from the start of the line, none overlapping, one of which starts at or
// before `position` and ends after it.
bool in_code_span(std::string_view line, std::size_t position);

// The line pass, for every note of a plan. `old_path` is where the note is, `new_path`
// where the plan puts it (equal when it stays). Lines between fence lines (lines that,
// after leading white space, begin with "```" or "~~~", the two kinds not told apart) and
// the fence lines themselves are copied; on every other line, outside inline code:
// - a wiki link or embed "[[target#heading|label]]" whose target resolves (from the
//   old path, against the notes before the plan) to a note that moves, or any resolvable
//   link of a note that moves, becomes "[[" + the note's full new path without ".md" +
//   the suffix from the first "#" or "|" + "]]";
// - a Markdown link "[text](destination)" (not an image, nor the image inside a linked
//   image "[![a](p.png)](x.md)": images are the moved-note pass's) is resolved from the old folder as written and written back as the relative
//   path from the new folder to its target, redirected when the target moves (the new
//   path then percent-encoded like a rebased reference, encode_reference_path). So a link
//   also comes back normalised ("./a.md" as "a.md") when nothing moves. Left as written: a
//   destination holding "://", beginning with "#" or "/" (absolute), empty, or that
//   cannot be resolved inside the vault. A destination in "<" ">" keeps them, and what
//   follows them (a title) is kept as written.
// Warnings, "{old path}: [[{inner text}]] 有歧义，未改写", at most one per wiki link:
// - a link that resolves to nothing while a moving note has exactly its target as file
//   stem (the link is left as written);
// - a link left as written, or written with a full path that has no folder, that after
//   the plan no longer resolves (a move gave a second note its stem).
std::string rewrite_link_lines(std::string_view text, std::string_view old_path,
                               std::string_view new_path, const PlanNotes& notes,
                               std::vector<std::string>& warnings);

// The whole rewrite of one note of a plan: the line pass, then, when the note moves
// (`old_path` differs from `new_path` byte for byte), the moved-note pass
// (rebase_moved_note). Never fails; what cannot be rewritten safely is left as written.
std::string rewrite_links(std::string_view text, std::string_view old_path,
                          std::string_view new_path, const PlanNotes& notes,
                          std::vector<std::string>& warnings);

}  // namespace qvl::core
