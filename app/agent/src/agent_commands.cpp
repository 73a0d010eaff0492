#include "agent_commands.h"

#include "agent_state.h"

namespace qvl::app {
namespace {

BodyResult agent_bind_vault(DecodedArguments& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(core::fault_to_string(core::new_fault(kAppUnavailable, "智能体状态不可用")));
  auto bound = bind_agent_vault(*app.agent, arguments.text(0));
  if (!bound) return std::unexpected(core::fault_to_string(bound.error()));
  return null_result();
}

}  // namespace

std::expected<void, std::string> register_agent_commands(CommandRegistry& registry) {
  return registry.add("agent_bind_vault", agent_bind_vault);
}

}  // namespace qvl::app
