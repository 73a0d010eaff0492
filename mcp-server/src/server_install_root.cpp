/*
 * Works out the install folder from the running executable's path alone, reading no files. An
 * installed layout climbs two folders up; any other layout uses the executable's own folder.
 */
#include "server_install_root.h"

#include "install/program_names.h"
#include "self_executable.h"

namespace qvl::server {

core::InstallError install_dir_unavailable() {
  return core::install_check_error(kInstallDirUnavailable);
}

core::InstallResult<std::filesystem::path> install_root_for(const std::filesystem::path& executable) {
  std::filesystem::path folder = executable.parent_path();
  if (folder.empty()) return std::unexpected(core::install_check_error(kProgramFolderUnavailable));
  std::filesystem::path versions = folder.parent_path();
  // Both names must match. For example, <install>/mcp/<version>/qvl-mcp-server gives <install>,
  // while the same file in <install>/build gives <install>/build.
  if (executable.filename() == core::kServerProgram &&
      versions.filename() == core::kServerVersionsFolder) {
    std::filesystem::path install = versions.parent_path();
    if (install.empty()) return std::unexpected(install_dir_unavailable());
    return install;
  }
  return folder;
}

core::InstallResult<std::filesystem::path> server_install_root() {
  auto executable = sys::self_executable_path();
  if (!executable) return std::unexpected(core::install_os_error(executable.error()));
  return install_root_for(*executable);
}

}  // namespace qvl::server
