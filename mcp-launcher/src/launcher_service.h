#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "launcher_failure.h"

namespace qvl::launcher {

inline constexpr std::string_view kLauncherServiceNotBuilt = "启动器的 MCP 服务尚未构建";

// Serves MCP on standard input and output for `config_dir` (handed on unchanged to the
// tool server), starting the tool server from `install_root`, until the client
// disconnects. Success means a normal disconnect.
//
// Not built yet: it always fails with kLauncherServiceNotBuilt, so a client that starts
// the launcher gets status 1 and one line on standard error instead of a silent hang.
std::expected<void, LauncherFailure> run_launcher_service(const std::string& config_dir,
                                                          const std::filesystem::path& install_root);

}  // namespace qvl::launcher
