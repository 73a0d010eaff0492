#pragma once

#include <filesystem>
#include <string_view>

#include "os_error.h"

namespace qvl::sys {

// The bundle identifier that names the configuration folder under the user's
// configuration base.
inline constexpr std::string_view kBundleIdentifier = "com.pellow.quorvel";

// The desktop program's configuration folder. Creates nothing.
// - QVL_CONFIG_DIR, when set, replaces it: its value is answered byte for byte (not
//   resolved, a trailing "/" kept), since that text also names the agent socket; a value
//   that does not begin with "/" (the empty value included) fails with
//   "QVL_CONFIG_DIR 必须是绝对路径".
// - Else the user's configuration base ($XDG_CONFIG_HOME or ~/.config) joined with
//   kBundleIdentifier; "unknown path" when no home folder can be found.
SysResult<std::filesystem::path> resolve_config_folder();

// Creates the configuration folder with every missing ancestor, each 0700 (less the umask):
// it holds the access grant and the operation records. An existing folder keeps its mode.
SysResult<void> create_config_folder(const std::filesystem::path& folder);

}  // namespace qvl::sys
