#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "base/json.h"
#include "plans/plan.h"

namespace qvl::core {

// What an assistant shows the user before asking consent for a plan, and the per-file
// list a commit answers. The plans here come from the plan builder or from a record whose
// Base64 was checked on load, so nothing fails; a side that would not decode anyway is
// shown and hashed as if the file were absent on that side. Nothing reads the disk.

inline constexpr std::size_t kExcerptContextChars = 80;
inline constexpr std::size_t kMaxExcerptChars = 2000;

// For a note (a path ending in ".md", the extension in any ASCII letter case, the rule of
// the plan builder): {"after", "before", "truncated"}. Both excerpts start
// kExcerptContextChars characters (code points) before the first character in which the
// two texts differ, or at the start, and hold at most kMaxExcerptChars characters each;
// `truncated` tells that either side held more from there on. An absent side, or one that
// is not UTF-8, reads as the empty text.
// For any other path (attachments, images, the vault's metadata files):
// {"kind": "attachment_or_metadata"}.
Json preview_excerpt(const Change& change);

// {"afterRevision", "beforeRevision", "path", "preview"}: the revisions are sha256_hex of
// each side's bytes (plain content hashes, no path part), null for an absent side.
Json change_preview(const Change& change);

// {"changes", "directories", "moves", "planId", "status", "warnings"}: one change preview
// per change in plan order, the rest copied from the plan.
Json plan_preview(const Plan& plan);

// The committed-paths array of a commit result: per change, in order, {"path",
// "revision"} with the note revision of the path in `vault` over the `after` bytes, or
// null when the change removes the file.
Json commit_paths(const std::filesystem::path& vault, const std::vector<Change>& changes);

}  // namespace qvl::core
