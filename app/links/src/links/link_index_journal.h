#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_stamp.h"
#include "links/link_index.h"
#include "base/fault.h"

namespace qvl::app {

// The link index's journal: the per-save changes since the index file was last written
// whole, so a save in a vault of thousands of notes appends one note's line instead of
// rewriting every note's. The index file keeps its format; the journal is read beside it.
//
// Lines of compact JSON, each ended by a line feed:
// - first {"base": stamp} with the stamp (device, inode, size, modification and change
//   time) of the index file the journal continues: any other file there, one replaced,
//   rewritten or restored from elsewhere, does not take the journal;
// - then one per change, in order: {"relative", "entry" (as in the file, or null for a
//   note that is gone), "updatedAt"}.

// The first line for the index file with stamp `base`.
std::string journal_base_line(const sys::FileStamp& base);

// The line of one note's change.
std::string journal_change_line(std::string_view relative, const std::optional<LinkIndexEntry>& entry,
                                std::uint64_t updated_at);

// Replays `journal` onto `index`, read from the file with stamp `base`. Refused (the pair
// is then damaged, and rebuilt by its callers) when the journal continues another file, a
// line is not whole or not a change.
core::Result<void> replay_journal(LinkIndex& index, const sys::FileStamp& base, std::string_view journal);

}  // namespace qvl::app
