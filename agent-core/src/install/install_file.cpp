/*
 * Adapts the system file calls for the install checks: `read_install_file` maps a failed read
 * through `install_os_error` and a non-regular file to `kNotRegularFileText`, and
 * `canonical_install_path` maps resolution errors the same way.
 */
#include "install/install_file.h"

#include "canonical_path.h"
#include "regular_file.h"

namespace qvl::core {

InstallResult<std::string> read_install_file(const std::filesystem::path& file) {
  std::string bytes;
  auto read = sys::read_regular_file(file, bytes);
  if (!read) return std::unexpected(install_os_error(read.error()));
  if (!*read) return std::unexpected(install_check_error(kNotRegularFileText));
  return bytes;
}

InstallResult<std::filesystem::path> canonical_install_path(const std::filesystem::path& path) {
  auto canonical = sys::canonical_path(path);
  if (!canonical) return std::unexpected(install_os_error(canonical.error()));
  return std::move(*canonical);
}

}  // namespace qvl::core
