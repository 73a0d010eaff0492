/*
 * Checks that a server started from a versioned "mcp" folder is the one that mcp/current.json
 * accepts. It checks the path first, then the hash of the file's bytes. The one-argument form
 * finds the running executable and defers to the two-argument form.
 */
#include "verify_server_bundle.h"

#include "install/install_check.h"
#include "install/install_file.h"
#include "install/install_records.h"
#include "install/program_names.h"
#include "self_executable.h"
#include "base/sha256.h"

namespace qvl::server {

core::InstallResult<void> verify_server_bundle(const std::filesystem::path& install,
                                               const std::filesystem::path& executable) {
  // For /opt/q/mcp/1.4.3/qvl-mcp-server this gives /opt/q/mcp, whose name decides whether any
  // check is made.
  std::filesystem::path versions = executable.parent_path().parent_path();
  if (versions.filename() != core::kServerVersionsFolder) return {};

  auto bytes = core::read_install_file(install / core::kCurrentBundleFile);
  if (!bytes) return std::unexpected(bytes.error());
  auto bundle = core::parse_bundle(*bytes);
  if (!bundle) return std::unexpected(core::install_data_error(*bytes, std::move(bundle.error())));

  auto running = core::canonical_install_path(executable);
  if (!running) return std::unexpected(running.error());
  // The version from current.json picks the accepted path; a version that is not a version name
  // fails here.
  auto accepted_path = core::versioned_server_path(install, bundle->version);
  if (!accepted_path) return std::unexpected(accepted_path.error());
  auto accepted = core::canonical_install_path(*accepted_path);
  if (!accepted) return std::unexpected(accepted.error());
  // Both sides are canonical, so a link to the accepted file still matches, and a copy elsewhere
  // does not.
  if (*running != *accepted) return std::unexpected(core::install_check_error(kServerNotAccepted));

  // The file as it is on disk now: a server replaced in place after the install is
  // caught here even when it sits at the accepted path.
  auto image = core::read_install_file(executable);
  if (!image) return std::unexpected(image.error());
  // The hash is taken of the bytes just read, so a file replaced at the accepted path fails here.
  if (core::sha256_hex(*image) != bundle->serverSha256) {
    return std::unexpected(core::install_check_error(kServerNotAccepted));
  }
  return {};
}

core::InstallResult<void> verify_server_bundle(const std::filesystem::path& install) {
  auto executable = sys::self_executable_path();
  // A failure to find the running program is reported as an OS install error.
  if (!executable) return std::unexpected(core::install_os_error(executable.error()));
  return verify_server_bundle(install, *executable);
}

}  // namespace qvl::server
