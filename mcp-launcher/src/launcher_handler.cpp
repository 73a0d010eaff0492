/*
 * Answers the client's requests from the shared state: the two tool methods go on to the tool
 * server, and all others get the library's defaults.
 */
#include "launcher_handler.h"

#include "forward_call_tool.h"
#include "forward_list_tools.h"

namespace qvl::launcher {

mcp::ServerInfo LauncherHandler::server_info() { return current_server_info(*state_); }

mcp::Reply LauncherHandler::handle_request(const mcp::RequestContext& request) {
  if (request.method == "tools/list") return forward_list_tools(*state_, request.params, request.stop);
  if (request.method == "tools/call") return forward_call_tool(*state_, *request.params, request.stop);
  return default_reply(request);
}

}  // namespace qvl::launcher
