#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/fault.h"
#include "settings/folder_credentials.h"
#include "settings/settings_folder.h"
#include "settings/cache_folder.h"
#include "commands/wall_clock.h"

namespace qvl::app {

// What the program's subsystems share, made once at start-up and handed to each one's
// registration: nothing below resolves the configuration or cache folder again, nor reads
// the time of day from anywhere but `clock`.
struct AppContext {
  // The configuration folder, its text exactly as resolved (it also names the agent socket
  // and tells this folder's credential entries from another's).
  SettingsFolder config_folder;
  // The credential store's entries of that folder.
  FolderCredentials credentials;
  // The program's private cache folder.
  CacheFolder cache_folder;
  // Where "now" comes from.
  WallClock clock;
};

// The context on the configuration folder `config_folder`, which is created nowhere yet,
// with this user's cache folder and the system clock.
AppContext app_context_on(const std::filesystem::path& config_folder);

// The program's one resolution of its configuration folder: QVL_CONFIG_DIR when set (it
// must be absolute; its text is kept byte for byte), else the user's configuration base
// joined with "com.pellow.quorvel".
// Faults, with no code: "QVL_CONFIG_DIR 必须是绝对路径" (also for an empty value), "unknown path".
core::Result<AppContext> app_context_from_environment();

}  // namespace qvl::app
