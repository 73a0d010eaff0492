/*
 * Adapts the agent functions to the page command registry. Each handler takes its decoded argument
 * record and the AppHandle. It fails with the kAppUnavailable fault when the handle has no agent
 * state, passes on any fault, and otherwise answers a JSON body or a null one.
 * register_agent_commands adds the six commands in order and stops at the first add that fails,
 * returning that failure unchanged.
 */
#include "agent/agent_commands.h"

#include "agent/access_commands.h"
#include "agent/agent_restore.h"
#include "agent/agent_state.h"
#include "agent/page_relay.h"

namespace qvl::app {
namespace {

core::Fault no_agent_state() { return core::new_fault(kAppUnavailable, "智能体状态不可用"); }

// Binding answers a null body on success; the caller gets no information back beyond success or
// the fault.
BodyResult agent_bind_vault(VaultPathArgs& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto bound = bind_agent_vault(*app.agent, arguments.vault_path);
  if (!bound) return std::unexpected(bound.error());
  return null_result();
}

BodyResult load_access_command(NoArguments&, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto view = agent_load_access(*app.agent);
  if (!view) return std::unexpected(view.error());
  return json_result(*view);
}

BodyResult save_access_command(AgentSaveAccessArgs& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto saved = agent_save_access(*app.agent, arguments.config);
  if (!saved) return std::unexpected(saved.error());
  return null_result();
}

BodyResult history_command(NoArguments&, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto history = agent_history(*app.agent);
  if (!history) return std::unexpected(history.error());
  return json_result(*history);
}

BodyResult frontend_reply_command(AgentFrontendReplyArgs& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  // agent_frontend_reply returns nothing, so this command always answers null once agent state
  // exists.
  agent_frontend_reply(*app.agent, arguments.id, arguments.response);
  return null_result();
}

BodyResult restore_command(AgentRestoreArgs& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  // agent_restore waits for a queue turn and the page's answers, so this handler can block for
  // that long.
  auto restored = agent_restore(*app.agent, app, arguments.operation_id);
  if (!restored) return std::unexpected(restored.error());
  return json_result(*restored);
}

}  // namespace

std::expected<void, std::string> register_agent_commands(CommandRegistry& registry) {
  if (auto added = registry.add<VaultPathArgs>("agent_bind_vault", agent_bind_vault); !added) return added;
  if (auto added = registry.add<NoArguments>("agent_load_access", load_access_command); !added) return added;
  if (auto added = registry.add<AgentSaveAccessArgs>("agent_save_access", save_access_command); !added) return added;
  if (auto added = registry.add<NoArguments>("agent_history", history_command); !added) return added;
  if (auto added = registry.add<AgentFrontendReplyArgs>("agent_frontend_reply", frontend_reply_command); !added) {
    return added;
  }
  // The last add's result is returned as it is, so a success here means all six were added.
  return registry.add<AgentRestoreArgs>("agent_restore", restore_command);
}

}  // namespace qvl::app
