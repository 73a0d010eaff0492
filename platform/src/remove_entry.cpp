/*
 * Thin wrappers over lstat, unlink, rmdir and remove_all that turn failures into OsError. Only
 * remove_entry and remove_tree count a missing entry as success.
 */
#include "remove_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qvl::sys {

SysResult<void> remove_entry(const std::filesystem::path& path) {
  struct stat st {};
  // lstat rather than stat, so a link to a folder is unlinked instead of handed to rmdir.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(OsError::last());
  }
  int result = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  // ENOENT here means another program removed the entry after the lstat, which still counts as
  // success.
  if (result != 0 && errno != ENOENT) return std::unexpected(OsError::last());
  return {};
}

SysResult<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(OsError::last());
  return {};
}

SysResult<void> remove_empty_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return std::unexpected(OsError::last());
  return {};
}

SysResult<void> remove_tree(const std::filesystem::path& path) {
  // The library's walk does not follow links and removes the deepest entries first.
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return std::unexpected(OsError::from_errno(error.value()));
  return {};
}

}  // namespace qvl::sys
