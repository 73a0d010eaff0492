/*
 * Loads and saves AppConfig as config.json in the agent state's configuration folder, tying the
 * stored vault path to the agent bridge in both directions. load_config reads and parses the file,
 * then binds the vault and clears write leftovers only when the path names an existing folder.
 * save_config binds first and writes only after the binding succeeds, replacing the file
 * atomically with private permissions. Failures become text errors with a prefix naming the step.
 */
#include "config_commands.h"

#include "base/utf8.h"
#include "entry_status.h"
#include "regular_file.h"
#include "settings_folder.h"
#include "vault/write_atomic.h"
#include "write_leftovers.h"

namespace qvl::app {

namespace {

// "config.json" in the agent state's configuration folder, created on the way.
std::expected<std::filesystem::path, std::string> config_file_path(const AgentState& agent) {
  return SettingsFolder(agent.config_dir).file("config.json");
}

}  // namespace

std::expected<AppConfig, std::string> load_config(AgentState& agent) {
  auto file = config_file_path(agent);
  if (!file) return std::unexpected(file.error());
  auto present = sys::entry_kind(*file, sys::LinkAtName::kFollow);
  // A missing file, or a failed check for it, is not an error: the default record is returned and
  // nothing is bound.
  if (!present || !*present) return AppConfig{};

  std::string bytes;
  auto read = sys::read_regular_file(*file, bytes);
  if (!read) return std::unexpected("读取配置失败: " + sys::describe(read.error()));
  // A false result from read_regular_file is reported with the EISDIR system text.
  if (!*read) return std::unexpected("读取配置失败: " + sys::os_error_text(EISDIR));
  if (!core::is_valid_utf8(bytes)) return std::unexpected(std::string("读取配置失败: 内容不是有效的 UTF-8 文本"));

  auto config = app_config_from_text(bytes);
  if (!config) return std::unexpected("解析配置失败: " + config.error());

  auto is_folder = [](const std::string& path) {
    auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
    return kind && *kind == sys::EntryKind::directory;
  };
  // A stored vault that is empty or no longer an existing folder is returned as stored without
  // binding, so such a path does not make loading fail.
  if (config->vault_path && !config->vault_path->empty() && is_folder(*config->vault_path)) {
    auto bound = bind_agent_vault(agent, *config->vault_path);
    if (!bound) return std::unexpected(core::fault_to_string(bound.error()));
    // The program's start: what a write killed with the last run left is removed now.
    if (auto cleaned = remove_vault_write_leftovers(agent.config_dir, *config->vault_path); !cleaned) {
      return std::unexpected(core::fault_to_string(cleaned.error()));
    }
  }
  return std::move(*config);
}

std::expected<void, std::string> save_config(AgentState& agent, const AppConfig& config) {
  // Binding comes before the write so a refused vault leaves the old file untouched; an unset
  // vault_path skips binding altogether.
  if (config.vault_path) {
    auto bound = bind_agent_vault(agent, *config.vault_path);
    if (!bound) return std::unexpected(core::fault_to_string(bound.error()));
  }
  auto file = config_file_path(agent);
  if (!file) return std::unexpected(file.error());
  auto bytes = app_config_file_bytes(config);
  if (!bytes) return std::unexpected("序列化配置失败: " + bytes.error());
  auto written = core::write_atomic(*file, *bytes, core::FileMode::kPrivate);
  if (!written) return std::unexpected("写入配置失败: " + written.error().message);
  return {};
}

}  // namespace qvl::app
