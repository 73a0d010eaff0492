#pragma once

#include <memory>

#include "launcher_state.h"
#include "server_handler.h"

namespace qvl::launcher {

// The launcher's MCP handler towards the AI client: its server info is
// current_server_info, "tools/list" and "tools/call" are forwarded to the tool server
// (forward_list_tools, forward_call_tool), and everything else gets the library's
// answers of a tools-only server.
class LauncherHandler : public mcp::Handler {
 public:
  explicit LauncherHandler(std::shared_ptr<LauncherState> state) : state_(std::move(state)) {}

  mcp::ServerInfo server_info() override;
  mcp::Reply handle_request(const mcp::RequestContext& request) override;

 private:
  std::shared_ptr<LauncherState> state_;
};

}  // namespace qvl::launcher
