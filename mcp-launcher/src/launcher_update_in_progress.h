#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qvl::launcher {

inline constexpr std::string_view kCannotInspectInstaller = "无法检查安装进程";
inline constexpr std::string_view kCannotReadInstallerIdentity = "无法检查安装进程身份";

// Whether the update installer holds the lease ".qvl-update.json" in the launcher folder
// right now: its `owner` runs (per /proc, a zombie counts as ended) and started at the
// recorded clock tick. No lease file: no. An owner that ended, or whose id now belongs
// to a process started at another time: no. Failures, which callers must not read as
// "no update": another read error (its system text), a lease that does not parse (the
// JSON reader's message), an owner whose /proc entry cannot be read ("无法检查安装进程")
// or whose entry has no readable start time ("无法检查安装进程身份").
// Only reads: writes nothing, takes no lock, signals nobody.
std::expected<bool, std::string> launcher_update_in_progress(
    const std::filesystem::path& launcher_folder);

}  // namespace qvl::launcher
