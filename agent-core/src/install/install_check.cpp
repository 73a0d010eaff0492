/*
 * Checks at start-up whether the install folder is in a consistent state: records are read whole
 * and parsed, files are hashed, and the first failure returns at once as an InstallError.
 * verify_install_pair follows a fixed order: the pair record, then the hashes of the desktop
 * program and the launcher, then the current bundle, which must equal the pair's server bundle.
 * After that it builds the versioned server path, which must resolve inside the install folder,
 * and finally it checks the server's hash. update_in_progress reads the lease on its own and asks
 * the system whether the owner process is still running.
 */
#include "install/install_check.h"

#include "canonical_path.h"
#include "install/install_file.h"
#include "process_identity.h"
#include "install/program_names.h"
#include "base/sha256.h"

namespace qvl::core {
namespace {

template <class T>
InstallResult<T> read_record(const std::filesystem::path& file,
                             std::expected<T, std::string> (*parse)(std::string_view)) {
  auto bytes = read_install_file(file);
  if (!bytes) return std::unexpected(bytes.error());
  auto record = parse(*bytes);
  // A parse failure is classed from the raw bytes, so an empty or cut-off file reports
  // UnexpectedEof rather than InvalidData.
  if (!record) return std::unexpected(install_data_error(*bytes, std::move(record.error())));
  return std::move(*record);
}

InstallResult<std::string> hash_file(const std::filesystem::path& file) {
  auto bytes = read_install_file(file);
  if (!bytes) return std::unexpected(bytes.error());
  return sha256_hex(*bytes);
}

}  // namespace

bool is_valid_version_name(std::string_view name) {
  if (name.size() > 32) return false;
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    auto dot = name.find('.', start);
    auto part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                 : dot - start);
    // Catches an empty name, a leading or trailing dot, and two dots in a row; for example, "1.4."
    // ends with an empty part and is refused.
    if (part.empty()) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Only digits and dots pass, and no part is empty, so the name can never be "..", hold a
  // separator, or step out of the "mcp" folder when it is joined into a path.
  return parts == 3;
}

InstallResult<std::filesystem::path> versioned_server_path(const std::filesystem::path& install,
                                                           std::string_view version) {
  if (!is_valid_version_name(version)) {
    return std::unexpected(install_check_error(kInvalidVersionFolder));
  }
  return install / kServerVersionsFolder / version / kServerProgram;
}

InstallResult<Pair> hash_app_and_launcher(const std::filesystem::path& install) {
  auto app = hash_file(install / kAppProgram);
  if (!app) return std::unexpected(app.error());
  auto launcher = hash_file(install / kLauncherProgram);
  if (!launcher) return std::unexpected(launcher.error());
  return Pair{std::move(*app), std::move(*launcher), std::nullopt};
}

InstallResult<bool> update_in_progress(const std::filesystem::path& install) {
  auto lease = read_record<Lease>(install / kLeaseFile, parse_lease);
  if (!lease) {
    // Only a missing lease means no update is running; any other read or parse error is passed up.
    if (lease.error().kind == InstallErrorKind::NotFound) return false;
    return std::unexpected(lease.error());
  }
  auto owner = sys::process_identity(lease->owner);
  if (!owner) return std::unexpected(install_os_error(owner.error()));
  // Comparing the start time as well keeps a reused process id from passing for the installer.
  return owner->running && owner->started == lease->started;
}

InstallResult<void> verify_install_pair(const std::filesystem::path& install) {
  auto pair = read_record<Pair>(install / kPairFile, parse_pair);
  if (!pair) {
    if (pair.error().kind == InstallErrorKind::NotFound) return {};
    return std::unexpected(pair.error());
  }

  auto installed = hash_app_and_launcher(install);
  if (!installed) return std::unexpected(installed.error());
  // The pair's `mcp` hash is compared with the hash of the launcher's file.
  if (pair->app != installed->app || pair->mcp != installed->mcp) {
    return std::unexpected(install_check_error(kAppLauncherMismatch));
  }
  if (!pair->server) return {};
  const Bundle& server = *pair->server;

  // Unlike a missing pair file, a missing current bundle here is an error, not a success.
  auto current = read_record<Bundle>(install / kCurrentBundleFile, parse_bundle);
  if (!current) return std::unexpected(current.error());
  if (*current != server) return std::unexpected(install_check_error(kVersionSwitchIncomplete));

  auto server_path = versioned_server_path(install, server.version);
  if (!server_path) return std::unexpected(server_path.error());
  // A version folder may be a link; only a file that really lies in this install counts.
  auto canonical_server = canonical_install_path(*server_path);
  if (!canonical_server) return std::unexpected(canonical_server.error());
  auto canonical_install = canonical_install_path(install);
  if (!canonical_install) return std::unexpected(canonical_install.error());
  if (!sys::path_contains(*canonical_install, *canonical_server)) {
    return std::unexpected(install_check_error(kServerVersionMismatch));
  }

  auto server_hash = hash_file(*canonical_server);
  if (!server_hash) return std::unexpected(server_hash.error());
  if (*server_hash != server.serverSha256) {
    return std::unexpected(install_check_error(kServerVersionMismatch));
  }
  return {};
}

}  // namespace qvl::core
