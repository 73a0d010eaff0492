#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "file_stamp.h"
#include "install/install_error.h"

namespace qvl::launcher {

// What was made of each file's bytes (the bytes themselves, or their digest), remembered
// with the file's identity and stamps (device, inode, size, modification and change time
// in nanoseconds, taken from the descriptor the bytes were read from), so a launcher that
// checks its install on every request reads the install's files once and then only stats
// them.
//
// A remembered value is answered only while a fresh stat of the path shows exactly the
// stamp it was read with. Replacing the file changes its inode; writing, truncating,
// chmod and touch all move its change time, which no program can set back, so any of
// them is read again on the very next look. A value is kept only once its stamp has
// settled (sys::stamp_has_settled): a second write in the same tick of the file clock
// could otherwise leave the stamp as it was, and stat answers of network and FUSE file
// systems may lag the file. Safe to share between threads.
class StampedFileCache {
 public:
  using Derive = std::function<std::string(std::string bytes)>;

  explicit StampedFileCache(std::int64_t settle_ns = sys::kStampSettleNs) : settle_ns_(settle_ns) {}

  // `derive` of the bytes of `file`, read as core::read_install_file reads (its failures
  // as it words them), or from memory while the file's stamp is the remembered one.
  core::InstallResult<std::string> value(const std::filesystem::path& file, const Derive& derive);

  // Drops every remembered value: the next look at each file reads it.
  void forget();

  // Values answered from memory since the cache was made: lets a test see that the
  // remembered path was taken at all.
  std::uint64_t hits() const;

 private:
  struct Entry {
    sys::FileStamp stamp;
    std::string value;
  };

  std::int64_t settle_ns_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
  std::uint64_t hits_ = 0;
};

}  // namespace qvl::launcher
