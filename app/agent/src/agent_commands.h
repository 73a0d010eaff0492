#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// Registers the agent bridge's page commands: `agent_bind_vault`, `agent_load_access`,
// `agent_save_access`, `agent_history`, `agent_frontend_reply` and `agent_restore`, and the
// reader of their record `Access`.
std::expected<void, std::string> register_agent_commands(CommandRegistry& registry);

}  // namespace qvl::app
