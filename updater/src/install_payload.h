#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "exit_failure.h"

namespace qvl::update {

inline constexpr std::string_view kServerVersionInUse = "MCP 版本仍被占用";
inline constexpr std::string_view kChangedLauncherInUse = "启动器发生变化，需先断开本 MCP 连接";

// "install-payload", under `owner`'s live lease: writes the new tool server `server_file`
// into the folder of `version` (made safe by prepare_version_dir; refused while that
// version's server is in use), then the new launcher `launcher_file` at the launcher's
// path unless the installed one stays (launcher_unchanged). A changed launcher that is in
// use is refused after the server was written; it is not the accepted version yet, and a
// later run writes it again. Programs are written 0755, each from the one buffer read.
UpdateResult<void> install_payload(const std::filesystem::path& install, std::uint32_t owner,
                                   const std::filesystem::path& server_file,
                                   const std::filesystem::path& launcher_file, std::string_view version);

}  // namespace qvl::update
