#pragma once

#include <filesystem>
#include <string_view>

#include "os_error.h"

namespace qvl::app {

// The program's private cache folder, $XDG_CACHE_HOME/com.pellow.quorvel (else
// ~/.cache/com.pellow.quorvel), as the start-up resolved it once: the tray's icon, print
// pages and the renderer's runs lie below it. Nothing here resolves it again.
class CacheFolder {
 public:
  // The folder `folder` itself (a test's own, say); created nowhere yet.
  explicit CacheFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // This user's: named from the user's cache base, or the reason none can be named (no
  // home), which every use below then answers.
  static CacheFolder of_user();

  // The folder, or why it cannot be named.
  const sys::SysResult<std::filesystem::path>& path() const { return folder_; }

  // The folder, made 0700 (its missing parents too) when missing and checked to be this
  // user's own private folder.
  sys::SysResult<std::filesystem::path> ensure() const;

  // The private folder `name` in it, made and checked the same way.
  sys::SysResult<std::filesystem::path> private_subfolder(std::string_view name) const;

  // A new, empty private folder in it (sys::new_scratch_folder).
  sys::SysResult<std::filesystem::path> new_scratch_folder(std::string_view prefix) const;

 private:
  explicit CacheFolder(sys::SysResult<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  sys::SysResult<std::filesystem::path> folder_;
};

}  // namespace qvl::app
