/*
 * Finds the program's cache folder and makes fresh scratch folders inside it. A failure to find
 * the home folder is passed up unchanged.
 */
#include "cache_folder.h"

#include <glib.h>

#include <system_error>

#include "private_folder.h"
#include "scratch_folder.h"
#include "user_folders.h"

namespace qvl::shell {

sys::SysResult<std::filesystem::path> app_cache_folder() {
  std::filesystem::path base;
  const char* cache = g_getenv("XDG_CACHE_HOME");
  // Only an absolute XDG_CACHE_HOME counts. An unset, empty or relative value falls back to the
  // home folder's .cache.
  if (cache && cache[0] == '/') {
    base = cache;
  } else {
    auto home = sys::home_folder();
    if (!home) return std::unexpected(home.error());
    base = *home / ".cache";
  }
  std::error_code ignored;
  // Errors are dropped here, so the result rests on the private-folder step alone.
  std::filesystem::create_directories(base, ignored);
  return sys::ensure_private_folder(base / "com.pellow.quorvel");
}

sys::SysResult<std::filesystem::path> new_cache_scratch_folder(std::string_view prefix) {
  auto cache = app_cache_folder();
  if (!cache) return cache;
  return sys::new_scratch_folder(*cache, prefix);
}

}  // namespace qvl::shell
