/*
 * Builds the desktop command registry by running each library's registration against one shared
 * registry, stopping at the first that fails.
 */
#include "register_commands.h"

#include "agent_commands.h"
#include "ai_commands.h"
#include "diagram_renderer_commands.h"
#include "import_commands.h"
#include "link_commands.h"
#include "shell_commands.h"
#include "update_commands.h"
#include "vault_commands.h"
#include "webdav_commands.h"

namespace qvl::app {

std::expected<std::shared_ptr<CommandRegistry>, std::string> register_desktop_commands() {
  // A failing registration returns its error and this registry is dropped, so the caller never
  // receives one partly filled.
  auto registry = std::make_shared<CommandRegistry>();
  using Registration = std::expected<void, std::string> (*)(CommandRegistry&);
  // These three run in the listed order, before the six below; each gives void on success or its
  // reason.
  for (Registration add : {register_shell_commands, register_agent_commands, register_vault_commands}) {
    auto added = add(*registry);
    if (!added) return std::unexpected(added.error());
  }
  if (auto added = register_link_commands(*registry); !added) return std::unexpected(added.error());
  if (auto added = register_import_commands(*registry); !added) return std::unexpected(added.error());
  if (auto added = register_ai_commands(*registry); !added) return std::unexpected(added.error());
  if (auto added = register_diagram_renderer_commands(*registry); !added) return std::unexpected(added.error());
  if (auto added = register_update_commands(*registry); !added) return std::unexpected(added.error());
  if (auto added = register_webdav_commands(*registry); !added) return std::unexpected(added.error());
  return registry;
}

}  // namespace qvl::app
