#pragma once

#include <filesystem>

#include "exit_failure.h"

namespace qvl::update {

// Whether `file` can be replaced now: true when it is absent or no program runs from it
// or holds it (file_in_use.h in the platform layer). Any failure to tell but "not found"
// is an error.
UpdateResult<bool> is_file_free(const std::filesystem::path& file);

// Whether `path` can be examined (links followed): false only for "not found"
// (ENOENT, ENOTDIR); any other failure (EACCES, EIO, ELOOP) is an error, never "absent".
UpdateResult<bool> path_exists(const std::filesystem::path& path);

}  // namespace qvl::update
