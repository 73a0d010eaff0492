#pragma once

#include <optional>
#include <stop_token>
#include <string_view>

#include "launcher_state.h"
#include "rpc_message.h"

namespace qvl::launcher {

inline constexpr std::string_view kVaultChanged =
    "VAULT_CHANGED: 授权笔记库已切换，请重新连接 MCP 后重新读取笔记";
inline constexpr std::string_view kRetryAdvice = "；先核对操作记录，再沿用原 operationId 重试";

// "tools/call" of the AI client; every outcome is a call-tool result, never a JSON-RPC
// error. Under the connection lock, from ensure_upstream until the tool server has
// answered: "get_status" is asked first, on every call, and the vault it reports pins
// this process (in canonical form; another vault later gives kVaultChanged, a vault that
// does not resolve "IO_ERROR: " and the system text, neither forwarded); a get_status
// that fails or reports no vault text is passed over. Then the call goes on with the
// client's params and its answer comes back unchanged, except that a successful
// "get_status" gains "mcpBundleVersion" (the running child's Bundle version) and
// "launcherVersion" in its structured content and in its text item alike. A forwarded
// call that fails gives MCP_UNAVAILABLE with the library's description and the advice
// to check the operation records and retry under the same operationId.
mcp::Json forward_call_tool(LauncherState& state, const mcp::Json& params, std::stop_token stop = {});

}  // namespace qvl::launcher
