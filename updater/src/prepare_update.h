#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "exit_failure.h"

namespace qvl::update {

inline constexpr std::string_view kAppRunning =
    "请在Quorvel中保存笔记与设置，再从托盘菜单正常退出。无需退出 AI 客户端。";
inline constexpr std::string_view kLauncherMustChange =
    "本次需要更换或卸载启动器。等 AI 操作完成后正常断开Quorvel的 MCP 连接，再重试；无需退出 AI 客户端。";
inline constexpr std::string_view kNotCoordinated =
    "当前占用的旧 MCP 不支持更新协调。请等待它的任务完成后，仅结束Quorvel的 MCP 连接或进程，再点重试；无需退出 AI 客户端。";
inline constexpr std::string_view kStillInUse =
    "MCP 仍在使用：可能正在完成导出，或旧版本尚不支持正常退出。请等待操作结束后仅断开Quorvel的 MCP 进程，再重试；无需退出 AI 客户端。";

// "prepare": refuses at once with status 10 while the desktop program runs (nothing is
// written); takes the lease for `owner`; asks a launcher that has to change and is in use
// how it takes part in updates (status 11 for one that stays connected, 12 for one that
// does not coordinate); then waits, probing every 200 ms, until the desktop program, the
// launcher (unless `new_launcher` leaves it in place) and every installed tool server are
// free: success, or status 12 once more than `wait_seconds` have passed. The lease stays
// taken after 11, 12 and every failure after the take. Ends no process.
UpdateResult<void> prepare_update(const std::filesystem::path& install, std::uint32_t owner,
                                  const std::optional<std::filesystem::path>& new_launcher,
                                  std::uint64_t wait_seconds);

}  // namespace qvl::update
