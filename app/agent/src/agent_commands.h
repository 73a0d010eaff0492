#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// Registers the agent bridge's page commands that are built: `agent_bind_vault`, `agent_load_access`,
// `agent_save_access` and `agent_history`, and the reader of their record `Access`.
std::expected<void, std::string> register_agent_commands(CommandRegistry& registry);

}  // namespace qvl::app
