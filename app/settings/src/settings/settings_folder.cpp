/*
 * Gives paths in the configuration folder and creates the folder first on every call, so even a
 * read never fails because the folder is absent.
 */
#include "settings/settings_folder.h"

#include "config_folder.h"

namespace qvl::app {

core::Result<std::filesystem::path> SettingsFolder::file(std::string_view name) const {
  auto created = sys::create_config_folder(folder_);
  if (!created) return core::refuse("创建配置目录失败", sys::describe(created.error()));
  return folder_ / name;
}

}  // namespace qvl::app
