/*
 * Registers the shell's three commands, each a body over typed arguments and the app handle. The
 * config bodies delegate to load_config and save_config on the agent state, and answer an
 * unavailability fault when no agent state is set.
 */
#include "program/shell_commands.h"

#include "program/config_commands.h"

namespace qvl::app {
namespace {

core::Fault no_agent_state() { return core::new_fault(kAppUnavailable, "智能体状态不可用"); }

BodyResult exit_app(NoArguments&, AppHandle& app) {
  // Without an exit hook the command still answers null and does nothing.
  if (app.exit) app.exit(0);
  return null_result();
}

BodyResult load_config_command(NoArguments&, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto config = load_config(*app.agent);
  if (!config) return std::unexpected(config.error());
  // The loaded record is answered as the ordered object, the same form app_config_from_value reads
  // back for save_config.
  return json_result(app_config_to_value(*config));
}

BodyResult save_config_command(SaveConfigArgs& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto saved = save_config(*app.agent, arguments.config);
  if (!saved) return std::unexpected(saved.error());
  return null_result();
}

}  // namespace

std::expected<void, std::string> register_shell_commands(CommandRegistry& registry) {
  if (auto added = registry.add<NoArguments>("exit_app", exit_app); !added) return added;
  if (auto added = registry.add<NoArguments>("load_config", load_config_command); !added) return added;
  return registry.add<SaveConfigArgs>("save_config", save_config_command);
}

}  // namespace qvl::app
