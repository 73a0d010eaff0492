#pragma once

#include <filesystem>
#include <string_view>

#include "install/install_error.h"
#include "install/install_records.h"

namespace qvl::core {

// The start-up checks of the install state. Every operation takes the install folder from
// its caller (the folder of the running executable, not canonicalised), only reads, takes
// no lock and caches nothing: the update installer replaces each record whole, so each
// file read once is a consistent snapshot.

inline constexpr std::string_view kAppLauncherMismatch =
    "UPDATE_INCOMPLETE: App 与 MCP 文件不配套，请重新运行完整安装包修复";
inline constexpr std::string_view kVersionSwitchIncomplete =
    "UPDATE_INCOMPLETE: 版本切换未完成，请修复安装";
inline constexpr std::string_view kServerVersionMismatch =
    "UPDATE_INCOMPLETE: MCP 版本目录不配套，请修复安装";
inline constexpr std::string_view kInvalidVersionFolder = "版本目录无效";

// At most 32 bytes, three '.'-separated parts, each one or more ASCII digits
// ("01.002.3" passes; "1.4", "1.4.3.0", "1..3", "v1.4.3" do not).
bool is_valid_version_name(std::string_view name);

// <install>/mcp/<version>/qvl-mcp-server, or Other "版本目录无效" when the version name
// is not valid. Nothing on disk is touched.
InstallResult<std::filesystem::path> versioned_server_path(const std::filesystem::path& install,
                                                           std::string_view version);

// `sha256_hex` of the desktop program and of the launcher in the install folder, as a
// Pair without a server. The first read error is answered unchanged.
InstallResult<Pair> hash_app_and_launcher(const std::filesystem::path& install);

// Whether an update lease is held by a live installer: ".qvl-update.json" names a
// process that runs now with the recorded start time. No lease file: false. A lease
// whose process ended or whose id now belongs to another process: false, and the lease
// stays. An unreadable or malformed lease, or an owner that cannot be inspected: error.
InstallResult<bool> update_in_progress(const std::filesystem::path& install);

// Whether the installed desktop program, launcher and tool server belong together, as
// ".qvl-pair.json" says. No pair file: nothing to check, success. The first failure
// ends the check: a read or record error as it came, or one of the UPDATE_INCOMPLETE
// texts above (kind Other). The versioned tool server must resolve, links followed, to a
// file inside the install folder and hash to the pair's `serverSha256`.
InstallResult<void> verify_install_pair(const std::filesystem::path& install);

}  // namespace qvl::core
