/*
 * Builds the shared AppContext, either on a given configuration folder or on the one resolved from
 * the environment, with the user's cache folder and the system clock.
 */
#include "program/app_context.h"

#include "config_folder.h"

namespace qvl::app {

AppContext app_context_on(const std::filesystem::path& config_folder) {
  return AppContext{SettingsFolder(config_folder), FolderCredentials(config_folder), CacheFolder::of_user(),
                    system_wall_clock()};
}

core::Result<AppContext> app_context_from_environment() {
  auto folder = sys::resolve_config_folder();
  // A resolution failure becomes a fault carrying only its description.
  if (!folder) return core::refuse(sys::describe(folder.error()));
  return app_context_on(*folder);
}

}  // namespace qvl::app
