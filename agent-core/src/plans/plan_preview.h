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
// The most a plan preview takes as compact JSON text. Sent as the text of a tool answer
// it at most doubles (every byte escaped once more), and stays within the 8 MiB that
// every client takes.
inline constexpr std::size_t kMaxPreviewBytes = std::size_t{4} << 20;

// For a note (a path ending in ".md", the extension in any ASCII letter case, the rule of
// the plan builder): {"after", "before", "truncated"}. Both excerpts start
// kExcerptContextChars characters (code points) before the first character in which the
// two texts differ, or at the start, and hold at most `max_chars` characters each;
// `truncated` tells that either side held more from there on. An absent side, or one that
// is not UTF-8, reads as the empty text.
// For any other path (attachments, images, the vault's metadata files):
// {"kind": "attachment_or_metadata"}.
Json preview_excerpt(const Change& change, std::size_t max_chars = kMaxExcerptChars);

// {"afterRevision", "beforeRevision", "path", "preview"}: the revisions are sha256_hex of
// each side's bytes (plain content hashes, no path part), null for an absent side.
Json change_preview(const Change& change, std::size_t max_chars = kMaxExcerptChars);

// {"changes", "directories", "moves", "planId", "status", "warnings"}: one change preview
// per change in plan order, the rest copied from the plan. The excerpts are as long as
// kMaxExcerptChars allows, or shorter (and `truncated`) as far as needed to keep the
// preview within kMaxPreviewBytes; a plan whose previews are too many to fit even with
// empty excerpts is answered with empty ones.
Json plan_preview(const Plan& plan);

// The same with excerpts of at most `max_chars` characters, whatever the size.
Json plan_preview(const Plan& plan, std::size_t max_chars);

// The committed-paths array of a commit result: per change, in order, {"path",
// "revision"} with the note revision of the path in `vault` over the `after` bytes, or
// null when the change removes the file.
Json commit_paths(const std::filesystem::path& vault, const std::vector<Change>& changes);

}  // namespace qvl::core
