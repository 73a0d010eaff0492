/*
 * A throwaway cache for each call, so every call reads and hashes the file.
 */
#include "file_sha256.h"

#include "file_digest_cache.h"

namespace qvl::launcher {

std::expected<std::string, std::string> file_sha256_hex(const std::filesystem::path& file) {
  return FileDigestCache().sha256_hex(file);
}

}  // namespace qvl::launcher
