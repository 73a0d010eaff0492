#pragma once

#include <string_view>

#include "agent/agent_state.h"
#include "base/json.h"
#include "commands/command_request.h"
#include "vault/access.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

// One agent request that has its turn and passed admission: what every road of it works
// with until it answers.
struct AgentCall {
  AgentState& state;
  AppHandle& app;
  std::string_view name;
  const core::Json& args;
  // The grant read when the turn came; its generation is what later checks compare with.
  const core::Access& grant;
  // The grant's vault, canonical.
  const core::CanonicalVault& vault;
};

}  // namespace qvl::app
