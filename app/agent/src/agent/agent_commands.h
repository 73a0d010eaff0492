/*
 * Declares the argument records for the agent page commands. Each record lists, in kArguments, the
 * JSON keys and the fields they fill. The ArgumentRecord specialisation, named "Access", lets a
 * core::Access field be read from JSON through access_from_value.
 */
#pragma once

#include <expected>
#include <string>

#include "commands/command_registry.h"
#include "vault/access.h"

namespace qvl::app {

template <>
struct ArgumentRecord<core::Access> {
  static constexpr std::string_view kName = "Access";
  static std::expected<core::Access, std::string> read(const core::Json& value) {
    return core::access_from_value(value);
  }
};

struct AgentSaveAccessArgs {
  core::Access config;
  static constexpr auto kArguments = std::tuple{argument("config", &AgentSaveAccessArgs::config)};
};

struct AgentFrontendReplyArgs {
  std::string id;
  core::Json response;
  static constexpr auto kArguments =
      std::tuple{argument("id", &AgentFrontendReplyArgs::id), argument("response", &AgentFrontendReplyArgs::response)};
};

struct AgentRestoreArgs {
  std::string operation_id;
  // The JSON key is "operationId", not the field's spelling.
  static constexpr auto kArguments = std::tuple{argument("operationId", &AgentRestoreArgs::operation_id)};
};

// Registers the agent bridge's page commands: `agent_bind_vault`, `agent_load_access`,
// `agent_save_access`, `agent_history`, `agent_frontend_reply` and `agent_restore`.
std::expected<void, std::string> register_agent_commands(CommandRegistry& registry);

}  // namespace qvl::app
