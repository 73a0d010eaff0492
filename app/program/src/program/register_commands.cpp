#include "program/register_commands.h"

#include "agent/agent_commands.h"
#include "ai/ai_commands.h"
#include "agent/bound_vault_check.h"
#include "diagrams/diagram_renderer_commands.h"
#include "vault/import_commands.h"
#include "links/link_commands.h"
#include "program/shell_commands.h"
#include "update_check/update_commands.h"
#include "vault/vault_commands.h"
#include "webdav/webdav_commands.h"

namespace qvl::app {
namespace {

// The two commands that name a vault before it is bound: they resolve or bind it.
constexpr std::string_view kCommandsNamingAnyVault[] = {"resolve_vault_path", "agent_bind_vault"};

core::Result<void> named_vault_is_bound(std::string_view vault, AppHandle& app) {
  // Only a program without the agent state (a test of one body) has no bound vault to
  // compare with; the shell sets the state before the first command arrives.
  if (!app.agent) return {};
  return require_bound_vault(*app.agent, vault);
}

}  // namespace

std::expected<std::shared_ptr<CommandRegistry>, std::string> register_desktop_commands(const AppContext& context) {
  auto registry = std::make_shared<CommandRegistry>();
  const SettingsFolder& folder = context.config_folder;
  for (auto added : {register_shell_commands(*registry), register_agent_commands(*registry),
                     register_vault_commands(*registry, folder.path(), context.cache_folder, context.clock)}) {
    if (!added) return std::unexpected(added.error());
  }
  if (auto added = register_link_commands(*registry, context.clock); !added) return std::unexpected(added.error());
  if (auto added = register_import_commands(*registry, folder.path()); !added) return std::unexpected(added.error());
  if (auto added = register_ai_commands(*registry, folder, context.credentials); !added) {
    return std::unexpected(added.error());
  }
  if (auto added = register_diagram_renderer_commands(*registry, default_renderer_places(context.cache_folder)); !added) return std::unexpected(added.error());
  if (auto added = register_update_commands(*registry); !added) return std::unexpected(added.error());
  if (auto added = register_webdav_commands(*registry, folder, context.credentials, context.clock); !added) {
    return std::unexpected(added.error());
  }
  registry->guard_argument("vaultPath", kCommandsNamingAnyVault, named_vault_is_bound);
  return registry;
}

}  // namespace qvl::app
