#pragma once

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "launcher_state.h"

namespace qvl::launcher {

inline constexpr std::string_view kUpdateSeenBeforeLock =
    "UPDATE_IN_PROGRESS: 正在更新；等待安装完成后重试，同一写入沿用原 operationId";
inline constexpr std::string_view kUpdateSeenAfterLock = "UPDATE_IN_PROGRESS: 正在更新，请稍后重试";
inline constexpr std::string_view kHandshakeTimedOut = "MCP_UNAVAILABLE: 连接超时";

// The tool-server connection for one forwarded request, in this order: the lease (before
// the lock, so a request during an update fails at once), the slot's lock (in arrival
// order), the lease again, the install check, then reuse of the running child when its
// Bundle is the checked one in all four members and its connection is open, else the
// old child stopped and the accepted version started from
// <launcher_dir>/mcp/<version>/qvl-mcp-server with "--config-dir" <config_dir>, whose
// handshake must finish within `handshake_limit`. A new child's identity, capabilities
// and instructions become the launcher's server info.
//
// Answers the slot still locked and holding an Upstream, or a failure text with the slot
// unlocked: the lease check's and the install check's texts unchanged (the slot keeps
// what it holds), kUpdateSeenBeforeLock, kUpdateSeenAfterLock, "MCP_UNAVAILABLE: " with
// the system text (no child), kHandshakeTimedOut, "MCP_UNAVAILABLE: " with the library's
// description (handshake refused); after a failed start the slot is empty. A `stop`
// that fires while waiting for the lock gives up the wait.
std::expected<UpstreamSlot::Guard, std::string> ensure_upstream(LauncherState& state,
                                                                std::stop_token stop = {});

// Ends one child's session (closing its standard input, on which the tool server exits)
// and waits at most `wait` for the child to exit. Never kills it, never fails; the child
// is reaped whenever it ends.
void stop_upstream(Upstream upstream, std::chrono::milliseconds wait);

}  // namespace qvl::launcher
