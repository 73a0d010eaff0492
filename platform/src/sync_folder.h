#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// Flushes a folder's entries to the disk, so that a rename into it, or the removal of a
// name from it, survives a power cut. A file system that cannot flush folders at all
// (EINVAL, ENOTSUP) counts as done: the change is then as durable as it allows.
SysResult<void> sync_folder(const std::filesystem::path& folder);

}  // namespace qvl::sys
