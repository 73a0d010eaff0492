#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "install/install_error.h"

namespace qvl::core {

// The file operations of the install checks, with their errors in the install form.

// The text of a folder, FIFO or device where a program or record should be.
inline constexpr std::string_view kNotRegularFileText = "not a regular file";

// The whole content of `file`, read once, links followed. A missing file is NotFound; any
// other system failure an Os error with the system's text. Only a regular file is read:
// a folder, FIFO or device at the name is Other "not a regular file", so a planted FIFO
// cannot hang a program's start-up.
InstallResult<std::string> read_install_file(const std::filesystem::path& file);

// The fully resolved path of an existing file or folder (links followed).
InstallResult<std::filesystem::path> canonical_install_path(const std::filesystem::path& path);

}  // namespace qvl::core
