/*
 * Loads and saves config.json for the page through the agent state, returning core::Result faults.
 * load_config reads through read_settings_text, parses, then binds the stored vault and clears
 * write leftovers only when that vault is an existing folder. save_config binds before writing, so
 * a refused binding writes nothing.
 */
#include "program/config_commands.h"

#include "entry_status.h"
#include "settings/settings_file.h"
#include "settings/settings_folder.h"
#include "vault/write_atomic.h"
#include "vault/write_leftovers.h"

namespace qvl::app {

namespace {

// "config.json" in the agent state's configuration folder, created on the way.
core::Result<std::filesystem::path> config_file_path(const AgentState& agent) {
  return SettingsFolder(agent.config_dir).file("config.json");
}

}  // namespace

core::Result<AppConfig> load_config(AgentState& agent) {
  auto file = config_file_path(agent);
  if (!file) return std::unexpected(file.error());
  auto text = read_settings_text(*file, "读取配置失败");
  if (!text) return std::unexpected(text.error());
  // An empty optional from read_settings_text means no file, which loads as the default record
  // with nothing bound.
  if (!*text) return AppConfig{};

  auto config = app_config_from_text(**text);
  if (!config) return core::refuse("解析配置失败", config.error());

  auto is_folder = [](const std::string& path) {
    auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
    return kind && *kind == sys::EntryKind::directory;
  };
  // A stored vault that is empty or not an existing folder is returned unchanged, neither bound
  // nor cleaned.
  if (config->vault_path && !config->vault_path->empty() && is_folder(*config->vault_path)) {
    auto bound = bind_agent_vault(agent, *config->vault_path);
    // Binding and cleanup faults pass through whole, with no context added.
    if (!bound) return std::unexpected(bound.error());
    // The program's start: what a write killed with the last run left is removed now.
    if (auto cleaned = remove_vault_write_leftovers(agent.config_dir, *config->vault_path); !cleaned) {
      return std::unexpected(cleaned.error());
    }
  }
  return std::move(*config);
}

core::Result<void> save_config(AgentState& agent, const AppConfig& config) {
  if (config.vault_path) {
    auto bound = bind_agent_vault(agent, *config.vault_path);
    if (!bound) return std::unexpected(bound.error());
  }
  auto file = config_file_path(agent);
  if (!file) return std::unexpected(file.error());
  auto bytes = app_config_file_bytes(config);
  if (!bytes) return core::refuse("序列化配置失败", bytes.error());
  auto written = core::write_atomic(*file, *bytes, core::FileMode::kPrivate);
  if (!written) return core::refuse("写入配置失败", written.error().message);
  return {};
}

}  // namespace qvl::app
