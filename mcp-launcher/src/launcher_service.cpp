/*
 * Runs the launcher for one client in this order: a lease check, a tool server connection unless
 * an update runs, the MCP server on the standard streams until the client leaves, then the tool
 * server's stop and a bounded wait for the workers. Every failure before the end is returned as a
 * text failure.
 */
#include "launcher_service.h"

#include <memory>

#include "ensure_upstream.h"
#include "launcher_handler.h"
#include "launcher_state.h"
#include "launcher_update_in_progress.h"
#include "server.h"
#include "standard_streams.h"

namespace qvl::launcher {

std::expected<void, LauncherFailure> run_launcher_service(const std::string& config_dir,
                                                          const std::filesystem::path& install_root,
                                                          bool* requests_left) {
  auto state = std::make_shared<LauncherState>(install_root, config_dir);

  auto updating = launcher_update_in_progress(state->launcher_dir);
  if (!updating) return std::unexpected(LauncherFailure::from_text(updating.error()));
  // During an update nothing is started here, and the first forwarded request starts the tool
  // server.
  if (!*updating) {
    auto slot = ensure_upstream(*state);
    if (!slot) return std::unexpected(LauncherFailure::from_text(slot.error()));
  }

  auto server = mcp::Server::start(sys::kStandardInput, sys::kStandardOutput, std::make_shared<LauncherHandler>(state),
                                   mcp::ServerOptions{.acknowledges_subscriptions = false});
  if (!server) return std::unexpected(LauncherFailure::from_text(server.error()));
  if (auto handshake = (*server)->handshake(); !handshake) {
    return std::unexpected(LauncherFailure::from_text(handshake.error()));
  }
  auto ended = (*server)->wait();
  if (!ended) return std::unexpected(LauncherFailure::from_text(ended.error()));

  // Requests still running were told to stop when the service ended; the one holding
  // the tool server lets go once the child has given its call up.
  auto slot = state->upstream.lock();
  // slot is the guard, and **slot is the held optional Upstream, which is empty when none was
  // started or a cancelled request retired it.
  if (slot && **slot) {
    Upstream last = std::move(***slot);
    (*slot)->reset();
    stop_upstream(std::move(last), state->stop_wait);
  }
  // False means a worker was still running after kRequestsEndLimit.
  if (!(*server)->join_workers(kRequestsEndLimit) && requests_left) *requests_left = true;
  return {};
}

}  // namespace qvl::launcher
