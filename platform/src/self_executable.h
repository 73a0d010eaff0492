#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// The running program's file as the kernel names it (/proc/self/exe). When the file was
// replaced or removed after the program started, the kernel appends " (deleted)" to the
// name; the folder stays right.
SysResult<std::filesystem::path> self_executable_path();

// The folder that holds the running program: the install folder of the installed programs.
SysResult<std::filesystem::path> self_executable_folder();

}  // namespace qvl::sys
