#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "links/note_lookup.h"
#include "base/fault.h"
#include "commands/wall_clock.h"

namespace qvl::app {

// A note that links to the one asked about.
struct Backlink {
  std::string relative;
  std::string title;  // the index entry's title, else link_note_title(relative)

  bool operator==(const Backlink&) const = default;
};

struct NoteLinkContext {
  std::string relative;
  std::vector<ResolvedLink> outgoing;
  std::vector<Backlink> backlinks;
};

// {"relative", "outgoing", "backlinks"}; a backlink is written as a resolved link
// {"raw": "[[{title}]]", "target": relative, "label": null, "embed": false, "heading":
// null, "resolved": true, "path": null, "relative", "title"}.
core::OrderedJson note_link_context_to_json(const NoteLinkContext& context);

// The note a target means in the vault, or none.
core::Result<std::optional<ResolvedNote>> resolve_wiki_target(std::string_view vault_path, std::string_view target);

// The outgoing links of the note at `relative_path` ("\" as "/", leading "./" removed)
// as the index holds them, each resolved, and the notes linking to it. The index is
// rebuilt first when it holds no notes or is damaged.
//
// A backlink is a note with a non-embed link that resolves, by the same lookup as
// resolve_wiki_target, to this very note: so with "Note.md" and "a/Note.md" in the vault,
// [[Note]] is a backlink of "Note.md" only, and [[a/Note]] one of "a/Note.md". Sources
// are in ascending byte order, each once.
core::Result<NoteLinkContext> get_note_link_context(std::string_view vault_path, std::string_view relative_path,
                                                    const WallClock& clock = system_wall_clock());

// Up to 20 notes whose lower-cased title or path contains the lower-cased trimmed query
// (every note for an empty one), taken in walk order, then sorted by bytes; each as its
// path without trailing ".md" extensions.
core::Result<std::vector<std::string>> list_wiki_link_suggestions(std::string_view vault_path, std::string_view query);

}  // namespace qvl::app
