/*
 * Installs one version's payload for the lease holder. It prepares the version folder and writes
 * the tool server into it as a program. It then writes the launcher at the install's launcher
 * path, unless launcher_unchanged keeps the installed one. Each step returns at its first error,
 * so a failure after the server write leaves the new server in place and the launcher untouched.
 */
#include "install_payload.h"

#include "file_free.h"
#include "install/program_names.h"
#include "install_write.h"
#include "launcher_banner.h"
#include "package_file.h"
#include "update_lease.h"
#include "version_folder.h"

namespace qvl::update {

UpdateResult<void> install_payload(const std::filesystem::path& install, std::uint32_t owner,
                                   const std::filesystem::path& server_file,
                                   const std::filesystem::path& launcher_file, std::string_view version) {
  // The lease is checked before anything is touched, so a run that does not hold the live lease
  // writes nothing.
  if (auto owned = check_lease_owner(install, owner); !owned) return owned;
  auto folder = prepare_version_dir(install, version);
  if (!folder) return std::unexpected(folder.error());

  auto target = *folder / core::kServerProgram;
  auto free = is_file_free(target);
  if (!free) return std::unexpected(free.error());
  if (!*free) return failure(std::string(kServerVersionInUse));
  auto server = read_whole_file(server_file);
  if (!server) return std::unexpected(server.error());
  if (auto written = write_program(target, *server); !written) return written;

  auto launcher = read_whole_file(launcher_file);
  if (!launcher) return std::unexpected(launcher.error());
  auto unchanged = launcher_unchanged(install, launcher_file);
  if (!unchanged) return std::unexpected(unchanged.error());
  if (*unchanged) return {};
  auto installed = install / core::kLauncherProgram;
  free = is_file_free(installed);
  if (!free) return std::unexpected(free.error());
  if (!*free) return failure(std::string(kChangedLauncherInUse));
  return write_program(installed, *launcher);
}

}  // namespace qvl::update
