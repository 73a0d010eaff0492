#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "stamped_file_cache.h"

namespace qvl::launcher {

// The SHA-256 of the install's programs, each hashed again only when its stamp no longer
// vouches for the digest (StampedFileCache), so a program replaced or changed since the
// last call is hashed on the very next check. Safe to share between threads.
class FileDigestCache {
 public:
  explicit FileDigestCache(std::int64_t settle_ns = sys::kStampSettleNs) : files_(settle_ns) {}

  // file_sha256_hex of `file`, from memory when its stamp is unchanged.
  std::expected<std::string, std::string> sha256_hex(const std::filesystem::path& file);

  // Drops every remembered digest: the next look at each file hashes it.
  void forget() { files_.forget(); }

  // Digests answered from memory since the cache was made.
  std::uint64_t hits() const { return files_.hits(); }

 private:
  StampedFileCache files_;
};

}  // namespace qvl::launcher
