/*
 * Removes the MCP payloads under the lease, after checking that the launcher and every tool server
 * are free. In each version folder it removes the server program, and the folder if that empties
 * it. Then come the current and previous bundle records, the versions folder if empty, and last
 * the launcher. An absent entry counts as done, so a rerun after a partial failure carries on.
 */
#include "uninstall_payloads.h"

#include <cerrno>

#include "file_free.h"
#include "install/install_records.h"
#include "install/program_names.h"
#include "remove_entry.h"
#include "update_lease.h"
#include "version_folder.h"

namespace qvl::update {

namespace fs = std::filesystem;

namespace {

// A missing file is success; one that vanishes between this check and the removal still fails with
// the system's text.
UpdateResult<void> remove_file(const fs::path& file) {
  auto present = path_exists(file);
  if (!present) return std::unexpected(present.error());
  if (!*present) return {};
  if (auto removed = sys::remove_file(file); !removed) return os_failure(removed.error());
  return {};
}

// A folder that still holds other files stays, and so does one already gone.
UpdateResult<void> remove_folder_if_empty(const fs::path& folder) {
  auto removed = sys::remove_empty_folder(folder);
  if (removed) return {};
  int code = removed.error().code;
  // rmdir of a non-empty folder may report ENOTEMPTY or EEXIST; ENOENT means it is already gone.
  if (code == ENOTEMPTY || code == EEXIST || code == ENOENT) return {};
  return os_failure(removed.error());
}

}  // namespace

UpdateResult<void> uninstall_payloads(const fs::path& install, std::uint32_t owner) {
  if (auto owned = check_lease_owner(install, owner); !owned) return owned;
  auto launcher = install / core::kLauncherProgram;
  auto free = is_file_free(launcher);
  if (!free) return std::unexpected(free.error());
  if (!*free) return failure(std::string(kDisconnectBeforeUninstall));
  free = all_servers_free(install);
  if (!free) return std::unexpected(free.error());
  if (!*free) return failure(std::string(kDisconnectBeforeUninstall));

  auto versions = install / core::kServerVersionsFolder;
  auto present = path_exists(versions);
  if (!present) return std::unexpected(present.error());
  if (*present) {
    auto folders = version_folder_names(install);
    if (!folders) return std::unexpected(folders.error());
    for (const auto& name : *folders) {
      auto folder = prepare_version_dir(install, name);
      if (!folder) return std::unexpected(folder.error());
      if (auto removed = remove_file(*folder / core::kServerProgram); !removed) return removed;
      if (auto removed = remove_folder_if_empty(*folder); !removed) return removed;
    }
    for (auto record : {core::kCurrentBundleFile, core::kPreviousBundleFile}) {
      if (auto removed = remove_file(install / record); !removed) return removed;
    }
    if (auto removed = remove_folder_if_empty(versions); !removed) return removed;
  }
  return remove_file(launcher);
}

}  // namespace qvl::update
