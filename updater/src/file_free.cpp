#include "file_free.h"

#include <sys/stat.h>

#include <cerrno>

#include "file_in_use.h"

namespace qvl::update {

UpdateResult<bool> is_file_free(const std::filesystem::path& file) {
  auto use = sys::probe_file_use(file);
  if (!use) return os_failure(use.error());
  return *use == sys::FileUse::Free;
}

UpdateResult<bool> path_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return os_failure(sys::OsError::last());
}

}  // namespace qvl::update
