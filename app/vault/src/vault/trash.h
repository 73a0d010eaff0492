#pragma once

#include <filesystem>

#include "base/fault.h"

namespace qvl::app {

enum class TrashOutcome {
  kTrashed,  // in the user's trash, where the desktop's file manager can restore it
  kNoTrash,  // the file system it lies on has no trash; nothing was changed
};

// Moves the file, folder or link at `path` (absolute; a link is moved itself) to the
// user's trash as the desktop does ($XDG_DATA_HOME/Trash, or the trash folder of the
// mount it lies on), with the record that lets it be put back. A failure other than a
// missing trash is the system's text, with nothing changed.
core::Result<TrashOutcome> move_to_trash(const std::filesystem::path& path);

}  // namespace qvl::app
