#include "agent/agent_state.h"

#include <thread>

#include "base/fault_codes.h"
#include "canonical_path.h"
#include "vault/access.h"
#include "vault/binding_record.h"

namespace qvl::app {
namespace {

using core::Result;

Result<core::VaultLock> take_session_lock(const std::filesystem::path& config_dir,
                                          const core::CanonicalVault& vault) {
  auto deadline = std::chrono::steady_clock::now() + kSessionLockPatience;
  for (;;) {
    auto lock = core::acquire_vault_lock(config_dir, vault, core::LockKey::kSession);
    if (lock || lock.error().code != kAppBusy || std::chrono::steady_clock::now() >= deadline) return lock;
    std::this_thread::sleep_for(kSessionLockRetryInterval);
  }
}

// Whether a grant that is on names `vault`; a grant whose folder no longer resolves
// names no vault.
bool grant_names(const core::Access& access, const core::CanonicalVault& vault) {
  auto granted = sys::canonical_path(access.vault_path);
  return granted && *granted == vault.path();
}

Result<void> switch_grant_off(const std::filesystem::path& config_dir, core::Access access) {
  access.enabled = false;
  auto saved = core::save_access(config_dir, std::move(access));
  if (!saved) return std::unexpected(saved.error());
  return {};
}

}  // namespace

std::optional<core::CanonicalVault> AgentState::bound_vault() {
  std::lock_guard lock(binding_mutex);
  if (!binding) return std::nullopt;
  return binding->vault;
}

std::shared_ptr<AgentState> new_agent_state(std::filesystem::path config_dir) {
  return std::make_shared<AgentState>(std::move(config_dir));
}

namespace {

// The binding is made; a record that cannot be written is removed, and a launcher then
// asks the program on every call, so a failure here fails nothing.
void note_binding(const AgentState& state, const std::filesystem::path& vault) {
  (void)core::write_binding_record(state.config_dir, vault);
}

}  // namespace

Result<void> bind_agent_vault(AgentState& state, std::string_view vault_path) {
  std::lock_guard lock(state.binding_mutex);
  if (vault_path.empty()) {
    auto access = core::load_access(state.config_dir);
    if (!access) return std::unexpected(access.error());
    if (access->enabled) {
      auto off = switch_grant_off(state.config_dir, std::move(*access));
      if (!off) return off;
    }
    if (state.binding) {
      state.binding.reset();
      note_binding(state, {});
    }
    return {};
  }

  auto vault = core::canonical_vault(std::filesystem::path(vault_path));
  if (!vault) return std::unexpected(vault.error());
  if (state.binding && state.binding->vault == *vault) return {};

  auto session_lock = take_session_lock(state.config_dir, *vault);
  if (!session_lock) return std::unexpected(session_lock.error());
  // From here a failure drops `session_lock`, which releases it.
  auto access = core::load_access(state.config_dir);
  if (!access) return std::unexpected(access.error());
  if (access->enabled && !grant_names(*access, *vault)) {
    auto off = switch_grant_off(state.config_dir, std::move(*access));
    if (!off) return off;
  }
  // The new lock is held before the old one goes, so the vault is never left unowned.
  state.binding.emplace(AgentBinding{std::move(*vault), std::move(*session_lock)});
  note_binding(state, state.binding->vault.path());
  return {};
}

}  // namespace qvl::app
