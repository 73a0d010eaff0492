#pragma once

#include <filesystem>
#include <string_view>

#include "install/install_error.h"

namespace qvl::server {

inline constexpr std::string_view kProgramFolderUnavailable = "程序目录不可用";
inline constexpr std::string_view kInstallDirUnavailable = "安装目录不可用";

// The failure "安装目录不可用" (kind Other).
core::InstallError install_dir_unavailable();

// The install folder of a server whose executable is `executable`. An installed server
// sits at <install>/mcp/<version>/qvl-mcp-server: a file of exactly that name whose
// folder's parent is named exactly "mcp" answers <install>. Any other executable (a
// build folder, a copy under another name) treats its own folder as the install
// folder. The version folder's name is not looked at and nothing is read.
// Failures (kind Other): no folder at all "程序目录不可用"; an "mcp" folder without a
// parent "安装目录不可用".
core::InstallResult<std::filesystem::path> install_root_for(const std::filesystem::path& executable);

// install_root_for the running executable (/proc/self/exe); a failure to read that
// path is answered as the system error.
core::InstallResult<std::filesystem::path> server_install_root();

}  // namespace qvl::server
