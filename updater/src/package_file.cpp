/*
 * Reads an install file whole through core::read_install_file, converting its error with
 * install_failure. The SHA-256 hex digest is taken from those same bytes.
 */
#include "package_file.h"

#include "base/sha256.h"
#include "install/install_file.h"

namespace qvl::update {

UpdateResult<std::string> read_whole_file(const std::filesystem::path& file) {
  auto bytes = core::read_install_file(file);
  if (!bytes) return install_failure(bytes.error());
  return std::move(*bytes);
}

UpdateResult<std::string> file_digest(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return std::unexpected(bytes.error());
  return core::sha256_hex(*bytes);
}

}  // namespace qvl::update
