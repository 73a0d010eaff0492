/*
 * Guards and lists the tool-server version folders under "<install>/mcp". check_or_create either
 * creates one folder level or vets an existing one against links and escape from the install
 * folder. prepare_version_dir applies it to "mcp" and then to the version folder. all_servers_free
 * runs each folder from version_folder_names through the same check before probing its server
 * program.
 */
#include "version_folder.h"

#include <cerrno>

#include "canonical_path.h"
#include "create_folders.h"
#include "entry_status.h"
#include "file_free.h"
#include "install/install_check.h"
#include "install/program_names.h"

namespace qvl::update {
namespace {

namespace fs = std::filesystem;

// A folder just created here returns at once, without the link and containment checks that an
// existing folder goes through.
UpdateResult<void> check_or_create(const fs::path& folder, const fs::path& canonical_install) {
  auto exists = path_exists(folder);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) {
    // Creates one level only, with mode 0755. The caller checks "mcp" before its child, so the
    // parent is already there.
    if (auto made = sys::create_folder(folder, 0755); !made) return os_failure(made.error());
    return {};
  }
  // The entry is not followed (kAsIs), so a link to a folder is seen as a link.
  auto kind = sys::entry_kind(folder, sys::LinkAtName::kAsIs);
  if (!kind) return os_failure(kind.error());
  // The entry existed a moment ago but is gone now. This is reported as a not-found system error.
  if (!*kind) return os_failure(sys::OsError::from_errno(ENOENT));
  if (**kind == sys::EntryKind::symlink) return failure(std::string(kFolderIsLink));
  auto canonical = sys::canonical_path(folder);
  if (!canonical) return os_failure(canonical.error());
  // Both sides are canonical paths, so the test compares resolved locations rather than spellings.
  if (!sys::path_contains(canonical_install, *canonical)) {
    return failure(std::string(kFolderOutsideInstall));
  }
  return {};
}

}  // namespace

UpdateResult<fs::path> prepare_version_dir(const fs::path& install, std::string_view version) {
  // The version name is validated first, so a bad name creates nothing.
  auto server = core::versioned_server_path(install, version);
  if (!server) return install_failure(server.error());
  auto canonical_install = sys::canonical_path(install);
  if (!canonical_install) return os_failure(canonical_install.error());
  fs::path versions = install / core::kServerVersionsFolder;
  fs::path folder = versions / version;
  // The order matters: "mcp" must be vetted or created before the version folder inside it.
  for (const auto& step : {versions, folder}) {
    if (auto checked = check_or_create(step, *canonical_install); !checked) {
      return std::unexpected(checked.error());
    }
  }
  // Returns the path as spelled from `install`, not the canonical one.
  return folder;
}

UpdateResult<std::vector<std::string>> version_folder_names(const fs::path& install) {
  fs::path versions = install / core::kServerVersionsFolder;
  auto exists = path_exists(versions);
  if (!exists) return std::unexpected(exists.error());
  std::vector<std::string> names;
  if (!*exists) return names;
  std::error_code error;
  // The error_code overloads keep filesystem errors as results instead of exceptions.
  fs::directory_iterator it(versions, error);
  if (error) return os_failure(error);
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // symlink_status does not follow links, so a linked "mcp/2.0.0" is not counted as a folder.
    auto type = it->symlink_status(error);
    if (error) return os_failure(error);
    std::string name = it->path().filename().string();
    // Names such as "old" fail is_valid_version_name and are skipped.
    if (type.type() == fs::file_type::directory && core::is_valid_version_name(name)) {
      names.push_back(std::move(name));
    }
  }
  // Reports an error left by the final increment.
  if (error) return os_failure(error);
  return names;
}

UpdateResult<bool> all_servers_free(const fs::path& install) {
  auto names = version_folder_names(install);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names) {
    // Re-vets each listed folder, so a folder that resolves outside the install stops the whole
    // check with an error.
    auto folder = prepare_version_dir(install, name);
    if (!folder) return std::unexpected(folder.error());
    auto free = is_file_free(*folder / core::kServerProgram);
    if (!free) return std::unexpected(free.error());
    // The first server found in use ends the walk with false.
    if (!*free) return false;
  }
  return true;
}

}  // namespace qvl::update
