#pragma once

#include <filesystem>
#include <string_view>

#include "os_error.h"

namespace qvl::shell {

// The program's private cache folder, $XDG_CACHE_HOME/com.pellow.quorvel (else
// ~/.cache/com.pellow.quorvel), made 0700 when missing and checked to be this user's own.
sys::SysResult<std::filesystem::path> app_cache_folder();

// A new, empty private folder in the cache folder (sys::new_scratch_folder).
sys::SysResult<std::filesystem::path> new_cache_scratch_folder(std::string_view prefix);

}  // namespace qvl::shell
