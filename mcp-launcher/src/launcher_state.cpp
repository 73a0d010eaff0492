/*
 * Builds the launcher's own server info and hands out copies of the current one.
 */
#include "launcher_state.h"

#include "launcher_identity.h"

namespace qvl::launcher {

mcp::ServerInfo default_server_info() {
  mcp::ServerInfo info;
  info.capabilities = mcp::Json{{"tools", mcp::Json::object()}};
  info.implementation = mcp::Json{{"name", "qvl-notes"}, {"version", "launcher-" + std::string(kLauncherVersion)}};
  info.instructions = std::string(kDefaultInstructions);
  return info;
}

mcp::ServerInfo current_server_info(LauncherState& state) {
  // A shared lock lets many readers in at once and blocks them only while a handshake replaces the
  // info.
  std::shared_lock lock(state.info_mutex);
  return state.initialize_info;
}

}  // namespace qvl::launcher
