#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tool_server_state.h"
#include "server.h"
#include "server_handler.h"

namespace qvl::server {

// What answers the requests the MCP library hands on (request_handler.h in the program;
// the tests put a tool of their own in front of it).
using RequestHandling = mcp::Reply (*)(const ToolServerState&, const mcp::RequestContext&);

struct ServeOutcome {
  enum class Kind {
    Running,     // the handshake is complete; `service` runs
    UpdateSeen,  // a live or unreadable lease came first; nothing more was written
    Failed,      // the handshake failed; `failure` is the library's description
  };
  Kind kind = Kind::Failed;
  std::unique_ptr<mcp::Server> service;
  std::string failure;
};

// Starts the MCP service on `input` and `output` (standard input and output) with
// `server` as the handler state and server_info() as its identity, and watches the
// update lease of `install` until the handshake is complete: at once, then again
// kLeasePollInterval after the end of each look. Whichever comes first decides; a
// handshake that is already complete when a lease is seen still counts as complete
// (the update watch that follows sees the same lease at once). An initialize request
// not yet answered when the lease is seen stays unanswered. Waits without limit for a
// client that never sends initialize.
ServeOutcome serve_stdio(ToolServerState server, const std::filesystem::path& install,
                         RequestHandling handling, int input = 0, int output = 1);

}  // namespace qvl::server
