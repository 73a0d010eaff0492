#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/fault.h"
#include "inflight_gate.h"
#include "tool_server_state.h"

namespace qvl::server {

inline constexpr std::string_view kUpdateRefusalMessage =
    "安装器正在更新，请完成更新后重新连接 MCP；重试写入沿用原 operationId";

// UPDATE_IN_PROGRESS with kUpdateRefusalMessage: what a tool call receives while the
// gate drains. The assistant retries later under the same operationId.
core::Fault update_refusal();

// What every tool call passes before anything else runs, the grant included. A fresh
// look at the update lease in the server's install folder (skipped when it has none): a
// live lease, or one that cannot be read or judged, sets the gate draining. Then
// admission: the call's slot, to be held until its handling ends, or none when the gate
// drains (the call is refused with update_refusal()).
std::optional<InflightGuard> admit_tool_call(const ToolServerState& server);

}  // namespace qvl::server
