/*
 * Builds the MCP identity record from the fixed constants of server_identity.h and server_info.h,
 * afresh on each call.
 */
#include "server_info.h"

#include <string>

#include "server_identity.h"

namespace qvl::server {

mcp::ServerInfo server_info() {
  mcp::ServerInfo info;
  info.capabilities = mcp::Json{{"tools", mcp::Json::object()}};
  info.implementation = mcp::Json{{"name", std::string(kServerName)},
                                  {"version", std::string(kServerVersion)}};
  info.instructions = std::string(kServerInstructions);
  return info;
}

}  // namespace qvl::server
