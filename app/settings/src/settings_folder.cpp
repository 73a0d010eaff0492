/*
 * Creates the configuration folder on every call before naming a file in it. A creation failure
 * becomes "创建配置目录失败: " followed by the system's reason.
 */
#include "settings_folder.h"

#include "config_folder.h"

namespace qvl::app {

std::expected<std::filesystem::path, std::string> SettingsFolder::file(std::string_view name) const {
  auto created = sys::create_config_folder(folder_);
  if (!created) return std::unexpected("创建配置目录失败: " + sys::describe(created.error()));
  return folder_ / name;
}

}  // namespace qvl::app
