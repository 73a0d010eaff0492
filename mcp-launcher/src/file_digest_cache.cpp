/*
 * Hashes a program through the stamped cache, which reruns the hashing lambda only when the file's
 * stamp changed; read errors become the launcher's text.
 */
#include "file_digest_cache.h"

#include "base/sha256.h"
#include "launcher_io_error.h"

namespace qvl::launcher {

std::expected<std::string, std::string> FileDigestCache::sha256_hex(const std::filesystem::path& file) {
  auto digest = files_.value(file, [](std::string bytes) { return core::sha256_hex(bytes); });
  if (!digest) return std::unexpected(launcher_io_error_text(digest.error()));
  return *std::move(digest);
}

}  // namespace qvl::launcher
