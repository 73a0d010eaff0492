/*
 * Registers the AppConfig record reader first, then the shell's three commands. Their bodies take
 * decoded arguments and report failures as fault text. A failure to add the reader stops
 * registration before any command is added.
 */
#include "shell_commands.h"

#include "config_commands.h"

namespace qvl::app {
namespace {

std::string no_agent_state() {
  return core::fault_to_string(core::new_fault(kAppUnavailable, "智能体状态不可用"));
}

BodyResult exit_app(DecodedArguments&, AppHandle& app) {
  if (app.exit) app.exit(0);
  return null_result();
}

BodyResult load_config_command(DecodedArguments&, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  auto config = load_config(*app.agent);
  if (!config) return std::unexpected(config.error());
  return json_result(app_config_to_value(*config));
}

BodyResult save_config_command(DecodedArguments& arguments, AppHandle& app) {
  if (!app.agent) return std::unexpected(no_agent_state());
  // Argument 0 is taken as the AppConfig decoded by the record reader registered below.
  auto saved = save_config(*app.agent, arguments.record<AppConfig>(0));
  if (!saved) return std::unexpected(saved.error());
  return null_result();
}

}  // namespace

std::expected<void, std::string> register_shell_commands(CommandRegistry& registry) {
  auto record = registry.add_record("AppConfig", [](const core::Json& value) -> std::expected<std::any, std::string> {
    auto config = app_config_from_value(value);
    if (!config) return std::unexpected(config.error());
    // The record is boxed in std::any, the return type the registry's record readers share.
    return std::any(std::move(*config));
  });
  if (!record) return record;
  // The first failing addition stops the loop and is returned, leaving the commands added before
  // it registered.
  for (auto [name, body] : {std::pair<const char*, CommandBody>{"exit_app", exit_app},
                            {"load_config", load_config_command},
                            {"save_config", save_config_command}}) {
    auto added = registry.add(name, std::move(body));
    if (!added) return added;
  }
  return {};
}

}  // namespace qvl::app
