/*
 * Completes an update run by checking the installed files against the package and then writing the
 * install records. Both forms check the lease before reading anything and release it only after
 * every record is written. A mismatch returns before any write, so a failed verify leaves the
 * lease held and can be retried. The launcher form builds one bundle and writes both
 * "mcp/current.json" and ".qvl-pair.json" from it, then sweeps old versions.
 */
#include "verify_update.h"

#include <cstdio>

#include "clean_old_versions.h"
#include "install/install_check.h"
#include "install/install_file.h"
#include "install/install_records.h"
#include "install_record_json.h"
#include "install_write.h"
#include "package_file.h"
#include "stage_pair.h"
#include "update_lease.h"

namespace qvl::update {

namespace fs = std::filesystem;

namespace {

UpdateResult<core::Pair> installed_digests(const fs::path& install) {
  // Hashes the installed desktop program and the file at the launcher's path. An install-check
  // error is rewrapped with install_failure.
  auto installed = core::hash_app_and_launcher(install);
  if (!installed) return install_failure(installed.error());
  return std::move(*installed);
}

void warn(const std::string& line) {
  // Writes the bytes as they are, then flushes so the line reaches standard error before the
  // process exits.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

UpdateResult<void> verify_with_launcher(const fs::path& install, std::uint32_t owner, const fs::path& app_file,
                                        const fs::path& server_file, const fs::path& launcher_file,
                                        std::string_view version) {
  if (auto owned = check_lease_owner(install, owner); !owned) return owned;
  auto installed = installed_digests(install);
  if (!installed) return std::unexpected(installed.error());
  // Rejects an invalid version name before any package file is hashed.
  auto server_path = core::versioned_server_path(install, version);
  if (!server_path) return install_failure(server_path.error());
  auto bundle = package_bundle(install, app_file, server_file, launcher_file, version);
  if (!bundle) return std::unexpected(bundle.error());
  // Here installed->mcp is the digest of the installed launcher, so it is compared with the
  // bundle's launcherSha256.
  if (installed->app != bundle->appSha256 || installed->mcp != bundle->launcherSha256) {
    return failure(std::string(kInstallMismatch));
  }
  auto server = file_digest(*server_path);
  if (!server) return std::unexpected(server.error());
  if (*server != bundle->serverSha256) return failure(std::string(kInstallMismatch));

  auto current_file = install / core::kCurrentBundleFile;
  // An unreadable current record just skips the copy. A record that does not parse, or that names
  // this same version (a repair), leaves previous.json as it is.
  if (auto current = core::read_install_file(current_file)) {
    auto record = core::parse_bundle(*current);
    if (record && record->version != version) {
      if (auto kept = write_atomic_io(install / core::kPreviousBundleFile, *current); !kept) return kept;
    }
  }
  if (auto switched = write_atomic_io(current_file, bundle_json(*bundle)); !switched) return switched;
  // Checked again after current.json is switched. If the owner has lost the lease by now, the pair
  // is not written and the lease is not dropped.
  if (auto owned = check_lease_owner(install, owner); !owned) return owned;
  if (auto paired = write_atomic_io(install / core::kPairFile, pair_json(pair_of(*bundle))); !paired) {
    return paired;
  }
  // A failed release is returned as a failure even though both records are already written.
  if (auto released = cancel_update(install, owner); !released) return released;

  // Runs only after the lease is gone. The result stays success whatever the sweep reports.
  if (auto swept = clean_old_versions(install, version); !swept) {
    warn(std::string(kSweepWarning) + swept.error().message + "\n");
  }
  return {};
}

UpdateResult<void> verify_pair(const fs::path& install, std::uint32_t owner, const fs::path& app_file,
                               const fs::path& mcp_file) {
  if (auto owned = check_lease_owner(install, owner); !owned) return owned;
  auto installed = installed_digests(install);
  if (!installed) return std::unexpected(installed.error());
  // Here the package's own files are hashed and compared with the installed ones, the app first
  // and then the MCP program.
  auto app = file_digest(app_file);
  if (!app) return std::unexpected(app.error());
  if (*app != installed->app) return failure(std::string(kLegacyInstallMismatch));
  auto mcp = file_digest(mcp_file);
  if (!mcp) return std::unexpected(mcp.error());
  if (*mcp != installed->mcp) return failure(std::string(kLegacyInstallMismatch));
  // The lease is released only when staging succeeds.
  if (auto staged = stage_pair(install, owner, app_file, mcp_file); !staged) return staged;
  return cancel_update(install, owner);
}

}  // namespace qvl::update
