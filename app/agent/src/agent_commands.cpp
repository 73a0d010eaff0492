/*
 * Turns the page's agent commands into calls on the shared AgentState. Each handler first answers
 * an APP_UNAVAILABLE fault text when the app holds no agent state. Otherwise it forwards its
 * decoded arguments and returns null for binding, saving and replies, or JSON for the access view,
 * history and restore. register_agent_commands adds the Access record reader before the six
 * handlers, so save_access_command can decode its first argument as a core::Access. It stops at
 * the first registration the registry refuses.
 */
#include "agent_commands.h"

#include "access_commands.h"
#include "agent_restore.h"
#include "agent_state.h"
#include "page_relay.h"

namespace qvl::app {
namespace {

// The fault is built anew on each call and turned to the same string form the handlers' other
// failures take.
std::string no_agent_state() {
  return core::fault_to_string(core::new_fault(kAppUnavailable, "智能体状态不可用"));
}

BodyResult agent_bind_vault(DecodedArguments& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto bound = bind_agent_vault(*app.agent, arguments.text(0));
  // bind_agent_vault and agent_restore answer a Fault, which is turned to text here; the other
  // calls' errors go into the body result as they come.
  if (!bound) return std::unexpected(core::fault_to_string(bound.error()));
  return null_result();
}

BodyResult load_access_command(DecodedArguments&, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto view = agent_load_access(*app.agent);
  if (!view) return std::unexpected(view.error());
  return json_result(*view);
}

BodyResult save_access_command(DecodedArguments& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto saved = agent_save_access(*app.agent, arguments.record<core::Access>(0));
  if (!saved) return std::unexpected(saved.error());
  return null_result();
}

BodyResult history_command(DecodedArguments&, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto history = agent_history(*app.agent);
  if (!history) return std::unexpected(history.error());
  return json_result(*history);
}

BodyResult frontend_reply_command(DecodedArguments& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  // No result to check: agent_frontend_reply drops unknown, late and repeated answers itself, so
  // this command answers null whenever agent state exists.
  agent_frontend_reply(*app.agent, arguments.text(0), arguments.json(1));
  return null_result();
}

BodyResult restore_command(DecodedArguments& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto restored = agent_restore(*app.agent, app, arguments.text(0));
  if (!restored) return std::unexpected(core::fault_to_string(restored.error()));
  return json_result(*restored);
}

}  // namespace

std::expected<void, std::string> register_agent_commands(CommandRegistry& registry) {
  auto record = registry.add_record("Access", [](const core::Json& value) -> std::expected<std::any, std::string> {
    auto access = core::access_from_value(value);
    if (!access) return std::unexpected(access.error());
    return std::any(std::move(*access));
  });
  if (!record) return record;
  // Registration stops at the first name the registry refuses; the commands added before it stay
  // registered and the refusal is returned.
  for (auto [name, body] : {std::pair<const char*, CommandBody>{"agent_bind_vault", agent_bind_vault},
                            {"agent_load_access", load_access_command},
                            {"agent_save_access", save_access_command},
                            {"agent_history", history_command},
                            {"agent_frontend_reply", frontend_reply_command},
                            {"agent_restore", restore_command}}) {
    auto added = registry.add(name, std::move(body));
    if (!added) return added;
  }
  return {};
}

}  // namespace qvl::app
