/*
 * Writes the pair record ".qvl-pair.json", which names accepted program digests, in two forms. The
 * plain form hashes the app and the whole MCP program and writes through its own temporary file.
 * The launcher form builds a Bundle from the version name and the digests of server, app and the
 * launcher that will be in place, then writes atomically. Both check the lease first.
 */
#include "stage_pair.h"

#include "install/install_check.h"
#include "install/program_names.h"
#include "install_record_json.h"
#include "install_write.h"
#include "launcher_banner.h"
#include "package_file.h"
#include "update_lease.h"

namespace qvl::update {

namespace fs = std::filesystem;

UpdateResult<std::string> effective_launcher_hash(const fs::path& install, const fs::path& new_launcher) {
  auto unchanged = launcher_unchanged(install, new_launcher);
  if (!unchanged) return std::unexpected(unchanged.error());
  // When the installed launcher stays, its digest goes in rather than the new file's. The record
  // then matches the disk after install-payload skips the launcher write.
  return file_digest(*unchanged ? install / core::kLauncherProgram : new_launcher);
}

UpdateResult<core::Bundle> package_bundle(const fs::path& install, const fs::path& app_file,
                                          const fs::path& server_file, const fs::path& launcher_file,
                                          std::string_view version) {
  // versioned_server_path rejects a version name that cannot form a server path, before any file
  // is hashed.
  auto server_path = core::versioned_server_path(install, version);
  if (!server_path) return install_failure(server_path.error());
  auto server = file_digest(server_file);
  if (!server) return std::unexpected(server.error());
  auto app = file_digest(app_file);
  if (!app) return std::unexpected(app.error());
  auto launcher = effective_launcher_hash(install, launcher_file);
  if (!launcher) return std::unexpected(launcher.error());
  return core::Bundle{std::string(version), std::move(*server), std::move(*app), std::move(*launcher)};
}

core::Pair pair_of(const core::Bundle& bundle) {
  // The pair's app and mcp are the bundle's app and launcher digests, with the whole bundle nested
  // as "server".
  return core::Pair{bundle.appSha256, bundle.launcherSha256, bundle};
}

UpdateResult<void> stage_pair(const fs::path& install, std::uint32_t owner, const fs::path& app_file,
                              const fs::path& mcp_file) {
  if (auto owned = check_lease_owner(install, owner); !owned) return owned;
  auto app = file_digest(app_file);
  if (!app) return std::unexpected(app.error());
  auto mcp = file_digest(mcp_file);
  if (!mcp) return std::unexpected(mcp.error());
  return write_through_temp(install / core::kPairFile, core::kPairTempFile,
                            pair_json(core::Pair{std::move(*app), std::move(*mcp), std::nullopt}));
}

UpdateResult<void> stage_with_launcher(const fs::path& install, std::uint32_t owner, const fs::path& app_file,
                                       const fs::path& server_file, const fs::path& launcher_file,
                                       std::string_view version) {
  if (auto owned = check_lease_owner(install, owner); !owned) return owned;
  auto bundle = package_bundle(install, app_file, server_file, launcher_file, version);
  if (!bundle) return std::unexpected(bundle.error());
  return write_atomic_io(install / core::kPairFile, pair_json(pair_of(*bundle)));
}

}  // namespace qvl::update
