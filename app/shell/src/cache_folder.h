#pragma once

#include <filesystem>
#include <string_view>

#include "os_error.h"

namespace qvl::shell {

// The program's private cache folder, $XDG_CACHE_HOME/com.pellow.quorvel (else
// ~/.cache/com.pellow.quorvel), made 0700 when missing and checked to be this user's own.
sys::SysResult<std::filesystem::path> app_cache_folder();

// A new, empty private folder in the cache folder named `prefix` and six random
// characters (mkdtemp): scratch space no other user can read or plant files in.
sys::SysResult<std::filesystem::path> new_scratch_folder(std::string_view prefix);

}  // namespace qvl::shell
