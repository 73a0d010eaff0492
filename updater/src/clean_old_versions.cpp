/*
 * Removes old tool-server version folders from an install. clean_old_versions spares the current
 * version and the one named by the previous-bundle record. Any other folder is removed when empty,
 * or after its lone server program is deleted when is_file_free reports that program free;
 * anything else stays. The first read or removal error returns at once.
 */
#include "clean_old_versions.h"

#include <optional>
#include <string>
#include <vector>

#include "file_free.h"
#include "install/install_file.h"
#include "install/install_records.h"
#include "install/program_names.h"
#include "remove_entry.h"
#include "version_folder.h"

namespace qvl::update {

namespace fs = std::filesystem;

namespace {

// An unreadable or unparsable record yields nullopt: no folder is spared for it, and it is not an
// error.
std::optional<std::string> previous_version(const fs::path& install) {
  auto bytes = core::read_install_file(install / core::kPreviousBundleFile);
  if (!bytes) return std::nullopt;
  auto bundle = core::parse_bundle(*bytes);
  if (!bundle) return std::nullopt;
  return bundle->version;
}

// An error from opening is checked at once, one from advancing after the loop.
UpdateResult<std::vector<std::string>> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return os_failure(error);
  for (; it != fs::directory_iterator(); it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) return os_failure(error);
  return names;
}

}  // namespace

UpdateResult<void> clean_old_versions(const fs::path& install, std::string_view version) {
  auto previous = previous_version(install);
  auto folders = version_folder_names(install);
  if (!folders) return std::unexpected(folders.error());
  for (const auto& name : *folders) {
    if (name == version || (previous && name == *previous)) continue;
    auto folder = prepare_version_dir(install, name);
    if (!folder) return std::unexpected(folder.error());
    auto entries = names_in(*folder);
    if (!entries) return std::unexpected(entries.error());
    // A folder holding only a free server program loses the program and then, falling through, the
    // folder; one that also holds a log stays.
    if (entries->size() == 1 && entries->front() == core::kServerProgram) {
      auto server = *folder / core::kServerProgram;
      auto free = is_file_free(server);
      if (!free) return std::unexpected(free.error());
      // A server in use keeps its folder without failing the sweep.
      if (!*free) continue;
      if (auto removed = sys::remove_file(server); !removed) return os_failure(removed.error());
    } else if (!entries->empty()) {
      continue;
    }
    // Reached only for a folder that was empty or has just lost its server program.
    if (auto removed = sys::remove_empty_folder(*folder); !removed) return os_failure(removed.error());
  }
  return {};
}

}  // namespace qvl::update
