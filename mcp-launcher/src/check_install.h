#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "file_digest_cache.h"
#include "record_file_cache.h"
#include "install/install_records.h"

namespace qvl::launcher {

// The launcher's failure texts of the install check, exactly as AI clients see them.
inline constexpr std::string_view kNotInstalled =
    "UPDATE_INCOMPLETE: 尚未完成完整安装，请重新运行安装包修复";
inline constexpr std::string_view kVersionPointerDamaged = "UPDATE_INCOMPLETE: 版本指针损坏，请修复安装";
inline constexpr std::string_view kPairListMissing = "UPDATE_INCOMPLETE: 配套清单缺失，请修复安装";
inline constexpr std::string_view kVersionSwitchUnfinished =
    "UPDATE_INCOMPLETE: 版本切换未完成，请修复安装";
inline constexpr std::string_view kVersionFolderInvalid = "UPDATE_INCOMPLETE: 版本目录无效";
inline constexpr std::string_view kProgramsMismatch =
    "UPDATE_INCOMPLETE: App、MCP 或启动器不配套，请修复安装";

// Whether the desktop program, the launcher and the accepted tool-server version in
// `launcher_folder` belong together; answers the accepted Bundle ("mcp/current.json").
// Stricter than the desktop program's start-up check: the launcher runs only an
// install staged together with a launcher, so ".qvl-pair.json" must exist and carry a
// "server" Bundle equal to the current one, "app" equal to its appSha256 and "mcp" equal
// to its launcherSha256.
//
// The first failure ends the check, in this order:
//   "mcp/current.json" unreadable                       kNotInstalled
//   ... not a Bundle                                    kVersionPointerDamaged
//   ".qvl-pair.json" unreadable                         its system text, no code
//   ... not JSON                                        the reader's message, no code
//   ... no "server" Bundle (absent, null, other shape)  kPairListMissing
//   "server", "app" or "mcp" disagree with current      kVersionSwitchUnfinished
//   the version is not a version name                   kVersionFolderInvalid
//   the launcher folder does not resolve                its system text, no code
//   mcp/<version>/qvl-mcp-server does not resolve       "UPDATE_INCOMPLETE: " + system text
//   ... resolves outside the launcher folder            kProgramsMismatch
//   the server, then "quorvel", then "qvl-mcp" (the file of that name, whatever the
//   running program is called): unreadable              its system text, no code
//                                   another hash        kProgramsMismatch
// Hashes compare as texts, so an upper-case hash never matches. Only reads. The records
// come from `records` and the programs' digests from `digests`, which read a record and
// hash a program again whenever its identity or stamps differ, so a file replaced or
// changed since the last call is seen. The forms without `records` read the records
// afresh; the one without `digests` also hashes all three programs.
std::expected<core::Bundle, std::string> check_install(const std::filesystem::path& launcher_folder,
                                                       FileDigestCache& digests, RecordFileCache& records);
std::expected<core::Bundle, std::string> check_install(const std::filesystem::path& launcher_folder,
                                                       FileDigestCache& digests);
std::expected<core::Bundle, std::string> check_install(const std::filesystem::path& launcher_folder);

}  // namespace qvl::launcher
