#include "launcher_update_in_progress.h"

#include "install/install_file.h"
#include "install/install_records.h"
#include "launcher_io_error.h"
#include "process_identity.h"

namespace qvl::launcher {

std::expected<bool, std::string> launcher_update_in_progress(
    const std::filesystem::path& launcher_folder) {
  auto bytes = core::read_install_file(launcher_folder / core::kLeaseFile);
  if (!bytes) {
    if (bytes.error().kind == core::InstallErrorKind::NotFound) return false;
    return std::unexpected(launcher_io_error_text(bytes.error()));
  }
  auto lease = core::parse_lease(*bytes);
  if (!lease) return std::unexpected(std::move(lease.error()));

  auto owner = sys::process_identity(lease->owner);
  if (!owner) {
    // An errno failure means the entry could not be read at all; the platform's own
    // failure means it was read but held no start time to compare.
    return std::unexpected(std::string(owner.error().code != 0 ? kCannotInspectInstaller
                                                               : kCannotReadInstallerIdentity));
  }
  return owner->running && owner->started == lease->started;
}

}  // namespace qvl::launcher
