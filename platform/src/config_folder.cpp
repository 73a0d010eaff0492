/*
 * Finds the configuration folder from QVL_CONFIG_DIR or the user's configuration base, and creates
 * it, with its ancestors, as mode 0700 through create_folders.
 */
#include "config_folder.h"

#include <cstdlib>

#include "create_folders.h"
#include "user_folders.h"

namespace qvl::sys {

SysResult<std::filesystem::path> resolve_config_folder() {
  if (const char* chosen = std::getenv("QVL_CONFIG_DIR")) {
    if (chosen[0] != '/') return std::unexpected(OsError::own("QVL_CONFIG_DIR 必须是绝对路径"));
    return std::filesystem::path(chosen);
  }
  auto base = user_config_base();
  // The base's error passes through as it is, since both results hold a path.
  if (!base) return base;
  return *base / kBundleIdentifier;
}

SysResult<void> create_config_folder(const std::filesystem::path& folder) {
  return create_folders(folder, 0700);
}

}  // namespace qvl::sys
