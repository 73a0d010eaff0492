#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "exit_failure.h"

namespace qvl::update {

inline constexpr std::string_view kInstallMismatch = "App、MCP 和启动器不配套，安装未完成";
inline constexpr std::string_view kLegacyInstallMismatch = "App / MCP 与安装包不匹配，不能完成安装";
inline constexpr std::string_view kSweepWarning = "旧 MCP 版本未清理，已保留文件：";

// "verify" with "--launcher", under `owner`'s live lease. Computes the package's Bundle B
// once and checks the installed desktop program, launcher and the version's tool server
// against it ("App、MCP 和启动器不配套，安装未完成", nothing written). Then, in this order:
// the replaced "mcp/current.json" to "mcp/previous.json" (byte for byte, only when it
// named another version), B to "mcp/current.json", the pair of B to ".qvl-pair.json" (from
// the same B, so the two records cannot disagree), the lease deleted, and the sweep of
// old versions, whose failure is only a warning line on standard error.
UpdateResult<void> verify_with_launcher(const std::filesystem::path& install, std::uint32_t owner,
                                        const std::filesystem::path& app_file,
                                        const std::filesystem::path& server_file,
                                        const std::filesystem::path& launcher_file, std::string_view version);

// "verify" without "--launcher": the installed desktop program and the file at the
// launcher's path must be the package's ("App / MCP 与安装包不匹配，不能完成安装"); then
// the legacy pair is staged and the lease deleted. Nothing under "mcp" is touched.
UpdateResult<void> verify_pair(const std::filesystem::path& install, std::uint32_t owner,
                               const std::filesystem::path& app_file, const std::filesystem::path& mcp_file);

}  // namespace qvl::update
