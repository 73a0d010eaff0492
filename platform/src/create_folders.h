#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// Creates `folder` and every missing ancestor with the permission bits `mode` (less the
// process umask), like `mkdir -p`. A folder that already exists, or a link to one, is
// success and keeps its mode; an existing name that is not a folder fails with EEXIST.
// Two processes creating the same folders at once both succeed.
SysResult<void> create_folders(const std::filesystem::path& folder, unsigned mode);

// Creates the one folder `folder` (its parent must exist) with `mode` less the umask. Any
// existing name fails with EEXIST, so a folder made here is the caller's own.
SysResult<void> create_folder(const std::filesystem::path& folder, unsigned mode);

}  // namespace qvl::sys
