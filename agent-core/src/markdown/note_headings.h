#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qvl::core {

// One heading line of a note. The identifier is "h-" and the byte offset of the line's
// first byte, so it names a place, not a title: any edit above the heading changes it, and
// an assistant reads the note again before it addresses a section.
struct NoteHeading {
  std::string id;
  std::string title;
  int level = 0;  // 1 to 6
  std::size_t offset = 0;

  bool operator==(const NoteHeading&) const = default;
};

// The headings of a note text, in order. A line counts after its leading Unicode white
// space is removed: 1 to 6 "#" then a space (U+0020; a tab or anything else makes no
// heading); the title is the rest, trimmed at both ends, closing "#" included. Lines that
// begin with three backquotes or three tildes open or close a fence (either closes
// either), and nothing inside a fence is a heading; a fence never closed hides the rest.
// Deliberately simpler than CommonMark: the identifiers must stay stable byte offsets that
// every reader of the vault computes alike.
std::vector<NoteHeading> note_headings(std::string_view text);

// {"id", "level", "offset", "title"}.
Json heading_to_json(const NoteHeading& heading);

}  // namespace qvl::core
