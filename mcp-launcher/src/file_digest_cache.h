#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "file_stamp.h"

namespace qvl::launcher {

// The SHA-256 of the install's programs, remembered with each file's identity and stamps
// (device, inode, size, modification and change time in nanoseconds, taken from the
// descriptor the bytes were read from), so a launcher that checks its install on every
// request reads three programs once and then only stats them.
//
// A remembered digest is answered only while a fresh stat of the path shows exactly the
// stamp it was read with. Replacing the file changes its inode; writing, truncating,
// chmod and touch all move its change time, which no program can set back, so any of
// them is hashed again on the very next check. Two guards keep that true:
// - a digest is kept only when the file's change time lies more than `settle` before the
//   file clock read before the file was opened: a second write in the same tick of the
//   clock (or of a file system's coarse stamps) could otherwise leave the stamp as it was;
// - digests of files on network and FUSE file systems are never kept, their stat answers
//   may lag the file.
// Safe to share between threads.
class FileDigestCache {
 public:
  // Longer than the coarsest change-time granularity of a local file system (FAT keeps
  // two seconds).
  static constexpr std::int64_t kDefaultSettleNs = 3'000'000'000;

  explicit FileDigestCache(std::int64_t settle_ns = kDefaultSettleNs) : settle_ns_(settle_ns) {}

  // file_sha256_hex of `file`, from memory when its stamp is unchanged.
  std::expected<std::string, std::string> sha256_hex(const std::filesystem::path& file);

  // Drops every remembered digest: the next look at each file hashes it.
  void forget();

  // Digests answered from memory since the cache was made: lets a test see that the
  // remembered path was taken at all.
  std::uint64_t hits() const;

 private:
  struct Entry {
    sys::FileStamp stamp;
    std::string digest;
  };

  std::int64_t settle_ns_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
  std::uint64_t hits_ = 0;
};

}  // namespace qvl::launcher
