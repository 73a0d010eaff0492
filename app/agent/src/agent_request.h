#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "agent_state.h"
#include "base/fault.h"
#include "base/json.h"

namespace qvl::app {

// Runs one authenticated agent request: the tool `name` with `args`, under the grant
// generation the request carried.
using AgentRequestHandler =
    std::function<core::Result<core::Json>(std::string_view name, const core::Json& args, std::string_view generation)>;

// The desktop program's handling of an agent request while no page relay stands in
// front of it: in its turn of `queue` (one request at a time, first come first served),
// the engine runs the tool against the vault with the generation re-checked. The editor
// tools answer the engine's APP_UNAVAILABLE; nothing answers as if the page had.
core::Result<core::Json> handle_agent_request(AgentState& state, std::string_view name, const core::Json& args,
                                              std::string_view generation);

// The reply line for one request line (the "\n" included or not): compact JSON with
// sorted keys, {"ok":true,"value":...} or {"error":{"code":...,"message":...},"ok":false},
// and "\n". In order: not one JSON value: INVALID_ARGUMENT "无效请求"; the grant cannot
// be read: its fault; access off, or `token` or `generation` not the grant's own text
// (compared in constant time; an empty stored token never matches):
// PERMISSION_DENIED "授权已撤销或改变"; no non-empty text `name`: INVALID_ARGUMENT
// "缺少 name"; else whatever `handler` answers for `args` (null when absent).
std::string answer_request_line(const std::filesystem::path& config_dir, std::string_view line,
                                const AgentRequestHandler& handler);

}  // namespace qvl::app
