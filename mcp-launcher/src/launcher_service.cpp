#include "launcher_service.h"

namespace qvl::launcher {

std::expected<void, LauncherFailure> run_launcher_service(const std::string& /*config_dir*/,
                                                          const std::filesystem::path& /*install_root*/) {
  return std::unexpected(LauncherFailure::from_text(std::string(kLauncherServiceNotBuilt)));
}

}  // namespace qvl::launcher
