#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "file_digest_cache.h"
#include "file_stamp.h"
#include "install/install_error.h"

namespace qvl::launcher {

// The bytes of the install's records ("mcp/current.json", ".qvl-pair.json"), which the
// install check of every request reads, remembered with each file's identity and stamps
// taken from the descriptor the bytes were read from. While a fresh stat of the path
// shows exactly that stamp the file is not opened again.
//
// The stamp vouches for the bytes under the same two guards as FileDigestCache's: the
// file's change time lies more than `settle` before the file clock read before the file
// was opened, and the file system's stat answers are its own (not network, not FUSE).
// Replacing a record changes its inode; writing, truncating, chmod and touch all move its
// change time, so any of them is read again on the very next check. Safe to share
// between threads.
class RecordFileCache {
 public:
  explicit RecordFileCache(std::int64_t settle_ns = FileDigestCache::kDefaultSettleNs) : settle_ns_(settle_ns) {}

  // core::read_install_file of `file` (its failures as it words them), from memory while
  // the file's stamp is the remembered one.
  core::InstallResult<std::string> read(const std::filesystem::path& file);

  // Drops every remembered record: the next look at each file reads it.
  void forget();

  // Records answered from memory since the cache was made.
  std::uint64_t hits() const;

 private:
  struct Entry {
    sys::FileStamp stamp;
    std::string bytes;
  };

  std::int64_t settle_ns_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
  std::uint64_t hits_ = 0;
};

}  // namespace qvl::launcher
