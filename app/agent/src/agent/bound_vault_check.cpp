/*
 * Accepts a vault text only when it resolves to the bound vault's canonical path, and otherwise
 * refuses, naming that text.
 */
#include "agent/bound_vault_check.h"

#include <filesystem>

namespace qvl::app {

core::Result<void> require_bound_vault(AgentState& state, std::string_view vault) {
  auto bound = state.bound_vault();
  if (bound && vault.find('\0') == std::string_view::npos) {
    auto named = core::canonical_vault(std::filesystem::path(vault));
    if (named && named->path() == bound->path()) return {};
  }
  return core::refuse(kNotTheBoundVault, vault);
}

}  // namespace qvl::app
