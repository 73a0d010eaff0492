#pragma once

#include "mcp_server.h"
#include "server_handler.h"

namespace qvl::server {

// The tool server's answers to the requests the MCP library hands on: "tools/list" and
// "tools/call"; everything else gets the library's defaults. Called for several requests
// at once.
//
// For now the catalogue is empty: "tools/list" answers no tools, and every "tools/call"
// passes the update gate (admit_tool_call) and is then answered with the tool error
// UNKNOWN_TOOL "不支持的工具", or UPDATE_IN_PROGRESS while the gate drains.
mcp::Reply handle_request(const McpServer& server, const mcp::RequestContext& request);

}  // namespace qvl::server
