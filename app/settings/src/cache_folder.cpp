#include "cache_folder.h"

#include "create_folders.h"
#include "private_folder.h"
#include "scratch_folder.h"
#include "user_folders.h"

namespace qvl::shell {

sys::SysResult<std::filesystem::path> app_cache_folder() {
  auto base = sys::user_cache_base();
  if (!base) return base;
  // A cache folder that cannot be made shows in the private folder's own error below.
  (void)sys::create_folders(*base, 0777);
  return sys::ensure_private_folder(*base / "com.pellow.quorvel");
}

sys::SysResult<std::filesystem::path> new_cache_scratch_folder(std::string_view prefix) {
  auto cache = app_cache_folder();
  if (!cache) return cache;
  return sys::new_scratch_folder(*cache, prefix);
}

}  // namespace qvl::shell
