/*
 * Implements the agent grant commands for the page: a JSON view of the stored grant, saving a
 * grant the page edited, and the operation history taken from the engine's tool dispatch. Saving
 * holds agent.binding_mutex for both the vault check and the write.
 */
#include "agent/access_commands.h"

#include "canonical_path.h"
#include "entry_status.h"
#include "install/program_names.h"
#include "permission_bits.h"
#include "self_executable.h"
#include "tools/dispatch_tool.h"

namespace qvl::app {

core::Result<core::OrderedJson> agent_load_access(AgentState& agent) {
  auto access = core::load_access(agent.config_dir);
  if (!access) return std::unexpected(access.error());
  auto view = core::access_to_value(*access);
  // The view is built from the stored grant, so the token must be removed here before the page
  // sees it.
  view.erase("token");
  view["configDirectory"] = agent.config_dir.string();
  auto folder = sys::self_executable_folder();
  // Without the program's own folder the launcher path cannot be formed, so the whole load fails,
  // not just "available".
  if (!folder) return core::refuse(sys::describe(folder.error()));
  auto launcher = *folder / core::kLauncherProgram;
  // Links are followed, so a link to an existing launcher counts as available. An error and an
  // absent entry both give false.
  auto kind = sys::entry_kind(launcher, sys::LinkAtName::kFollow);
  bool available = kind && kind->has_value();
  view["mcpPath"] = launcher.string();
  view["available"] = available;
  return view;
}

core::Result<void> agent_save_access(AgentState& agent, core::Access config) {
  std::lock_guard lock(agent.binding_mutex);
  if (config.enabled) {
    auto vault = sys::canonical_path(config.vault_path);
    if (!vault) return core::refuse(sys::describe(vault.error()));
    // A program with no bound vault refuses every enabled grant. Comparing canonical paths lets
    // different spellings of the bound folder pass.
    if (!agent.binding || agent.binding->vault.path() != *vault) {
      return core::refuse("只能授权 App 当前笔记库");
    }
    config.vault_path = vault->string();
  }
  auto saved = core::save_access(agent.config_dir, std::move(config));
  if (!saved) return std::unexpected(saved.error());
  // A grant file made before files were written private keeps its old mode otherwise.
  (void)sys::set_permission_bits(agent.config_dir / core::kAccessFileName, 0600);
  return {};
}

core::Result<core::Json> agent_history(AgentState& agent) {
  // The tool gets an empty object as its arguments.
  auto listed = core::dispatch_tool_unchecked(agent.config_dir, "list_operations", core::Json::object());
  if (!listed) return std::unexpected(listed.error());
  return std::move(*listed);
}

}  // namespace qvl::app
