#include "file_sha256.h"

#include "install/install_file.h"
#include "launcher_io_error.h"
#include "base/sha256.h"

namespace qvl::launcher {

std::expected<std::string, std::string> file_sha256_hex(const std::filesystem::path& file) {
  auto bytes = core::read_install_file(file);
  if (!bytes) return std::unexpected(launcher_io_error_text(bytes.error()));
  return core::sha256_hex(*bytes);
}

}  // namespace qvl::launcher
