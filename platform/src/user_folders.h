#pragma once

#include <filesystem>
#include <string_view>

#include "os_error.h"

namespace qvl::sys {

// The user's home folder: $HOME when it is an absolute path, else the home of the
// effective user in the password database. Fails with "unknown path" when neither names one.
SysResult<std::filesystem::path> home_folder();

// The base of the user's configuration: $XDG_CONFIG_HOME when it is an absolute path
// (a relative value is ignored, as the XDG rules say), else the home joined with ".config".
SysResult<std::filesystem::path> user_config_base();

// The base of the user's cache: $XDG_CACHE_HOME when it is an absolute path, else the
// home joined with ".cache". Creates nothing.
SysResult<std::filesystem::path> user_cache_base();

// The user's Documents folder: XDG_DOCUMENTS_DIR from "user-dirs.dirs" in the
// configuration base, else the home joined with "Documents". Creates nothing.
SysResult<std::filesystem::path> documents_folder();

// The Desktop and Pictures folders, found the same way (XDG_DESKTOP_DIR, XDG_PICTURES_DIR;
// else "Desktop", "Pictures" in the home).
SysResult<std::filesystem::path> desktop_folder();
SysResult<std::filesystem::path> pictures_folder();

// Reads the value of `key` (such as "XDG_DOCUMENTS_DIR") from the text of a
// "user-dirs.dirs" file: lines KEY="$HOME/name" or KEY="/absolute", "\" escaping the next
// character. Answers the folder, or an empty path when the key is absent or malformed.
std::filesystem::path read_user_dir(std::string_view file_text, std::string_view key,
                                    const std::filesystem::path& home);

}  // namespace qvl::sys
