/*
 * Resolves the configuration folder and builds the path of config.json, turning system faults into
 * text; only config_file_path creates the folder.
 */
#include "config_dir.h"

#include "config_folder.h"

namespace qvl::app {

std::expected<std::filesystem::path, std::string> resolve_config_dir() {
  auto folder = sys::resolve_config_folder();
  if (!folder) return std::unexpected(sys::describe(folder.error()));
  return std::move(*folder);
}

std::expected<std::filesystem::path, std::string> config_file_path() {
  auto folder = resolve_config_dir();
  // The resolution error is returned as is, with no creation prefix.
  if (!folder) return folder;
  auto created = sys::create_config_folder(*folder);
  if (!created) return std::unexpected("创建配置目录失败: " + sys::describe(created.error()));
  return *folder / "config.json";
}

}  // namespace qvl::app
