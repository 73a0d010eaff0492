#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/fault.h"
#include "base/json.h"
#include "base/ticket_lock.h"
#include "vault/canonical_vault.h"
#include "vault/vault_lock.h"

namespace qvl::app {

// The vault the program shows, with its "session" lock held for as long as it is shown:
// a tool server that finds the lock held knows the desktop program owns the vault.
struct AgentBinding {
  core::CanonicalVault vault;
  core::VaultLock session_lock;
};

// How long the page has to answer one of its requests, counted from the event.
struct RelayLimits {
  std::chrono::milliseconds answer_time = std::chrono::seconds(20);
  // Rendering a Word or PDF file takes the page longer.
  std::chrono::milliseconds export_time = std::chrono::seconds(110);
  // How often a request waiting for its turn asks whether its client is still there.
  std::chrono::milliseconds departure_probe = std::chrono::milliseconds(100);
};

// The agent bridge's state, shared by every command body, the socket server and the
// request dispatcher for the life of the program.
struct AgentState {
  explicit AgentState(std::filesystem::path dir) : config_dir(std::move(dir)) {}

  // Exactly as the shell resolved it (its text also names the agent socket).
  const std::filesystem::path config_dir;

  // Held for the whole of a bind, file work included; others hold it only to read.
  std::mutex binding_mutex;
  std::optional<AgentBinding> binding;

  // Page requests waiting for the page's answer, by request id.
  std::mutex pending_mutex;
  std::unordered_map<std::string, std::promise<core::Json>> pending;
  // Requests that timed out but whose late answer must still undo something the page
  // did meanwhile (a file it wrote); by request id, guarded by pending_mutex.
  std::unordered_map<std::string, std::function<void()>> late_answer_cleanups;
  // Fixed before the first request; tests shorten them.
  RelayLimits relay_limits;

  // One agent request at a time, first come first served.
  core::TicketLock queue;

  // The bound vault, copied under the binding lock; none when nothing is bound.
  std::optional<core::CanonicalVault> bound_vault();
};

// How long a bind waits for a "session" lock that another process holds: a tool server
// finishing its last local call lets go within moments, and the program's start-up must
// not fail on that.
inline constexpr std::chrono::milliseconds kSessionLockPatience{2000};
inline constexpr std::chrono::milliseconds kSessionLockRetryInterval{50};

// A new state with nothing bound, no pending page request and a free queue.
std::shared_ptr<AgentState> new_agent_state(std::filesystem::path config_dir);

// Binds the vault `vault_path`, or unbinds with the empty text.
// - Unbind: a grant that is on is switched off (and saved, which renews its generation
//   and token); the bound vault's lock is released.
// - Bind: the path is resolved (IO_ERROR when it cannot be); binding the vault already
//   bound, however spelled, changes nothing and touches no file. Otherwise the new
//   vault's "session" lock is taken first, retried for up to kSessionLockPatience while
//   another process holds it (then APP_BUSY); a grant that is on for another vault (or
//   for one that no longer resolves) is switched off; then the old vault's lock is
//   released and the new binding stored.
// Every change of the binding (a new vault, an unbind of a bound one) rewrites the binding
// record in the configuration folder (core::write_binding_record).
// Every failure leaves the binding as it was and releases what the attempt took.
core::Result<void> bind_agent_vault(AgentState& state, std::string_view vault_path);

}  // namespace qvl::app
