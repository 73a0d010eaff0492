/*
 * Names the program's cache folder from the user's cache base and makes it on demand. Every
 * accessor calls ensure first, which creates the missing parents 0700 and then checks that the
 * folder itself is this user's private one.
 */
#include "settings/cache_folder.h"

#include "create_folders.h"
#include "private_folder.h"
#include "scratch_folder.h"
#include "user_folders.h"

namespace qvl::app {

CacheFolder CacheFolder::of_user() {
  auto base = sys::user_cache_base();
  // With no base, the object holds only the error, and every later ensure, subfolder or scratch
  // call answers that same error.
  if (!base) return CacheFolder(sys::SysResult<std::filesystem::path>(std::unexpected(base.error())));
  return CacheFolder(sys::SysResult<std::filesystem::path>(*base / "com.pellow.quorvel"));
}

sys::SysResult<std::filesystem::path> CacheFolder::ensure() const {
  if (!folder_) return folder_;
  if (auto made = sys::create_folders(folder_->parent_path(), 0700); !made) return std::unexpected(made.error());
  return sys::ensure_private_folder(*folder_);
}

sys::SysResult<std::filesystem::path> CacheFolder::private_subfolder(std::string_view name) const {
  auto folder = ensure();
  if (!folder) return folder;
  return sys::ensure_private_folder(*folder / name);
}

sys::SysResult<std::filesystem::path> CacheFolder::new_scratch_folder(std::string_view prefix) const {
  auto folder = ensure();
  if (!folder) return folder;
  return sys::new_scratch_folder(*folder, prefix);
}

}  // namespace qvl::app
