/*
 * Gets a checked, running tool-server child for one request. The update lease is checked before
 * and after taking the slot's lock, then the install is checked through the state's shared digest
 * and record caches. The child in the slot is then reused or replaced by a freshly started,
 * handshaken one. adopt_identity publishes a new child's handshake answer under info_mutex, and
 * stop_upstream ends a child that is given up.
 */
#include "ensure_upstream.h"

#include "check_install.h"
#include "launcher_update_in_progress.h"

namespace qvl::launcher {
namespace {

// The library words a failed start "cannot start <program>: <system text>"; the
// launcher's text carries the system text alone.
std::string start_failure_text(const mcp::ClientFailure& failure, const std::string& program) {
  // Example: with program "/x/mcp/1.2/qvl-mcp-server", the text "cannot start
  // /x/mcp/1.2/qvl-mcp-server: No such file" becomes "No such file"; any other text is returned
  // whole.
  std::string prefix = "cannot start " + program + ": ";
  if (failure.text.starts_with(prefix)) return failure.text.substr(prefix.size());
  return failure.text;
}

void adopt_identity(LauncherState& state, const mcp::InitializeResult& answer) {
  mcp::ServerInfo info;
  info.capabilities = answer.capabilities;
  // A server_info that is not a JSON object is replaced by a fixed name and version, so
  // implementation is always an object.
  info.implementation = answer.server_info.is_object()
                            ? answer.server_info
                            : mcp::Json{{"name", "qvl-notes"}, {"version", "unknown"}};
  info.instructions = answer.instructions.value_or("");
  // info is built before the lock, so readers wait only for the move.
  std::unique_lock lock(state.info_mutex);
  state.initialize_info = std::move(info);
}

}  // namespace

std::expected<UpstreamSlot::Guard, std::string> ensure_upstream(LauncherState& state, std::stop_token stop) {
  // Checked before any lock, so a request during an update fails at once instead of queuing behind
  // others.
  auto before = launcher_update_in_progress(state.launcher_dir);
  if (!before) return std::unexpected(before.error());
  // Whatever an update has touched is read whole once it is over, as before any digest
  // was remembered.
  if (*before) {
    state.install_digests.forget();
    state.install_records.forget();
    return std::unexpected(std::string(kUpdateSeenBeforeLock));
  }

  auto guard = state.upstream.lock(stop);
  // No guard means the wait was given up; the slot was never held.
  if (!guard) return std::unexpected("MCP_UNAVAILABLE: 请求已取消");

  // An update may have begun while this request waited for the lock, so the lease is read again
  // under it.
  auto after = launcher_update_in_progress(state.launcher_dir);
  if (!after) return std::unexpected(after.error());
  if (*after) {
    state.install_digests.forget();
    state.install_records.forget();
    return std::unexpected(std::string(kUpdateSeenAfterLock));
  }

  // The shared caches mean unchanged records and programs are not reread or rehashed on every
  // request.
  auto bundle = check_install(state.launcher_dir, state.install_digests, state.install_records);
  if (!bundle) return std::unexpected(bundle.error());

  std::optional<Upstream>& slot = **guard;
  // The guard is moved out, so the caller keeps the slot locked.
  if (slot && slot->bundle == *bundle && !slot->closed()) return std::move(*guard);

  if (slot) {
    // The slot is emptied before the old child is stopped, so a start that fails below leaves it
    // empty.
    Upstream old = std::move(*slot);
    slot.reset();
    stop_upstream(std::move(old), state.stop_wait);
  }

  const std::string program = (state.launcher_dir / "mcp" / bundle->version / "qvl-mcp-server").string();
  // Taken before spawning, so the limit covers the start too: with a 5 s limit and a 1 s spawn,
  // initialize gets 4 s.
  const auto started_at = mcp::ClientSession::Clock::now();
  auto session = mcp::ClientSession::spawn(program, {"--config-dir", state.config_dir});
  if (!session) return std::unexpected("MCP_UNAVAILABLE: " + start_failure_text(session.error(), program));

  // Dropping the session on a failure closes the child's input; it ends by itself.
  auto answer = (*session)->initialize(started_at + state.handshake_limit);
  if (!answer) {
    if (answer.error().kind == mcp::ClientFailure::Kind::kTimedOut) {
      return std::unexpected(std::string(kHandshakeTimedOut));
    }
    return std::unexpected("MCP_UNAVAILABLE: " + answer.error().text);
  }
  // Adopted only after a successful handshake and before the slot is filled.
  adopt_identity(state, *answer);

  Upstream upstream;
  upstream.child = (*session)->child();
  upstream.bundle = std::move(*bundle);
  upstream.session = std::move(*session);
  // A new serial for each started child; pin_still_stands compares it to tell one child from the
  // next.
  upstream.serial = ++state.upstreams_started;
  slot = std::move(upstream);
  return std::move(*guard);
}

void stop_upstream(Upstream upstream, std::chrono::milliseconds wait) {
  // The wait's result is dropped, so a child still running after `wait` is left to end by itself.
  if (upstream.session) upstream.session->cancel();
  if (upstream.child) (void)upstream.child->wait_for(wait);
}

}  // namespace qvl::launcher
