#pragma once

#include "tool_server_state.h"
#include "server_handler.h"

namespace qvl::server {

// The tool server's answers to the requests the MCP library hands on: "tools/list" and
// "tools/call"; everything else gets the library's defaults. Entered for several
// requests at once.
//
// "tools/list": the full catalogue, whatever the grant, the update state or the desktop
// program (a cursor is ignored; no next cursor).
//
// "tools/call", in order:
// 1. the update gate (admit_tool_call): refused, UPDATE_IN_PROGRESS, before any grant is
//    read; otherwise the call holds its slot until its handling ends, however it ends;
// 2. the arguments object ({} when absent or null);
// 3. the vault guard (pin_authorised_vault);
// 4. an export_note with "sectionDate" or "fileName" first asks the desktop program's
//    get_status and stops with EXPORT_CAPABILITY_UNAVAILABLE when it cannot do them;
// 5. the call itself, to the desktop program over its agent socket, or run on the vault
//    here when the socket cannot be reached (run_tool_offline). The name is passed on
//    unchecked: whoever runs it refuses a name it does not know.
// 6. the value as call_tool_result (get_status with add_server_versions), a Fault as
//    fault_tool_result. A tool failure is never a JSON-RPC error.
mcp::Reply handle_request(const ToolServerState& server, const mcp::RequestContext& request);

}  // namespace qvl::server
