#pragma once

#include <filesystem>
#include <string_view>

#include "install/install_error.h"

namespace qvl::server {

inline constexpr std::string_view kServerNotAccepted =
    "UPDATE_INCOMPLETE: 后台不是当前已验收版本，请通过固定 MCP 路径连接";

// Whether the server at `executable` is the accepted tool-server version of `install`.
// Only a server whose folder lies in a folder named exactly "mcp" is checked (whatever
// its own file is called); any other passes at once and nothing is read. Then
// "mcp/current.json" must read as a Bundle, its version must be a version name,
// mcp/<version>/qvl-mcp-server must resolve (links followed) to the same file as the
// executable, and the executable's bytes must hash to the Bundle's serverSha256 (compared
// as text, so an upper-case digest never matches). The first failure is answered: a
// read or record error as it came, "版本目录无效", or kServerNotAccepted (kind Other).
// Only reads.
core::InstallResult<void> verify_server_bundle(const std::filesystem::path& install,
                                               const std::filesystem::path& executable);

// The same for the running executable (/proc/self/exe).
core::InstallResult<void> verify_server_bundle(const std::filesystem::path& install);

}  // namespace qvl::server
