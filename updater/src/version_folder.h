#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "exit_failure.h"

namespace qvl::update {

inline constexpr std::string_view kFolderIsLink = "MCP 目录不能是链接或联接点";
inline constexpr std::string_view kFolderOutsideInstall = "MCP 目录越出安装位置";

// The folder of tool-server version `version` ("<install>/mcp/<version>", spelled from
// `install` as given), made safe to write into: the name must be a version name
// ("版本目录无效"); "mcp" and then the version folder are each created when missing
// (one level, not their parents) or else must be a real folder, not a link
// ("MCP 目录不能是链接或联接点"), that resolves inside the install folder
// ("MCP 目录越出安装位置").
UpdateResult<std::filesystem::path> prepare_version_dir(const std::filesystem::path& install,
                                                        std::string_view version);

// The entries of "<install>/mcp" that are version folders: real folders (links are not)
// with a version name, in listing order. No "mcp": none. A listing error, or an entry
// whose type cannot be read, is an error.
UpdateResult<std::vector<std::string>> version_folder_names(const std::filesystem::path& install);

// Whether no installed tool server is in use: every version folder is checked with
// prepare_version_dir (a linked "mcp" or a folder outside the install is an error) and
// its "qvl-mcp-server" probed; a folder without one passes.
UpdateResult<bool> all_servers_free(const std::filesystem::path& install);

}  // namespace qvl::update
