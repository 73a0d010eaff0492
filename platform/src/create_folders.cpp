#include "create_folders.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

namespace qvl::sys {

namespace {

SysResult<void> existing_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(OsError::last());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(OsError::from_errno(EEXIST));
  return {};
}

}  // namespace

SysResult<void> create_folders(const std::filesystem::path& folder, unsigned mode) {
  if (folder.empty()) return {};
  // A folder that is there is not made again: mkdir would be a write, which a full disk
  // or a read-only file system may refuse before it reports EEXIST.
  if (struct stat st {}; ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  int error = errno;
  if (error == EEXIST) return existing_folder(folder);
  if (error != ENOENT) return std::unexpected(OsError::from_errno(error));

  std::filesystem::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return std::unexpected(OsError::from_errno(error));
  if (auto made = create_folders(parent, mode); !made) return made;

  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  error = errno;
  // Another process may have made it meanwhile; a trailing "/" also lands here.
  if (error == EEXIST) return existing_folder(folder);
  return std::unexpected(OsError::from_errno(error));
}

SysResult<void> create_folder(const std::filesystem::path& folder, unsigned mode) {
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0) return std::unexpected(OsError::last());
  return {};
}

}  // namespace qvl::sys
