#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "inflight_gate.h"

namespace qvl::server {

inline constexpr std::string_view kUpdateNotice =
    "UPDATE_IN_PROGRESS: 已完成当前操作，正常退出 MCP；安装完成后重新连接。";

// The lease is looked at again this long after the end of each look.
inline constexpr std::chrono::milliseconds kLeasePollInterval{200};
// While draining, the gate is asked again this often.
inline constexpr std::chrono::milliseconds kDrainPollInterval{100};

// What the update watch needs, moved into its thread when it starts.
struct UpdateWatch {
  std::filesystem::path install;        // where the update lease is looked for
  std::shared_ptr<InflightGate> gate;   // the process's one gate
  std::function<void()> stop_service;   // cancels the running MCP service
};

// The update watch, the body of one thread started once the MCP handshake is complete.
// Polls `update_in_progress` at once and then every kLeasePollInterval; a live lease, a
// lease that cannot be read or judged, or a gate that a tool call already set draining
// ends the polling. Then it drains the gate and waits, without limit, until no admitted
// call is left (the lease is not looked at again: once draining, the server ends even if
// the update is cancelled), writes kUpdateNotice and a line break to standard error and
// stops the service. Returns at once, doing nothing more, when `stop` is requested (the
// service ended by itself).
void update_watcher(std::stop_token stop, UpdateWatch watch);

}  // namespace qvl::server
