#pragma once

#include <filesystem>
#include <string_view>

#include "os_error.h"

namespace qvl::sys {

// Creates a new, empty folder in `parent` named `prefix` followed by six random
// characters (mkdtemp: mode 0700, never an existing name), for scratch files no other
// user can read or plant. Answers its path; `prefix` must be a plain name.
SysResult<std::filesystem::path> new_scratch_folder(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace qvl::sys
