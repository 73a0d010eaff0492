#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "file_stamp.h"
#include "vault/access.h"

namespace qvl::core {

// The grants this process has read, each kept with the bytes it was parsed from and the
// stamp of the descriptor those bytes came from (device, inode, size, modification and
// change time in nanoseconds). load_access runs several times in every tool call of the
// tool server; with this it parses a grant file only when its bytes differ from the last
// ones, and opens it only when its stamp no longer vouches for them.
//
// A stamp vouches for the bytes only while a fresh stat of the path shows exactly that
// stamp: replacing the file changes its inode; writing, truncating, chmod and touch all
// move its change time, which no program can set back. Two guards keep that true:
// - the stamp is trusted only when the file's change time lies more than `settle` before
//   the file clock read before the file was opened: a second save in the same tick of the
//   clock (or of a file system's coarse stamps) could otherwise leave the stamp as it was;
// - stamps from network and FUSE file systems are never trusted, their stat answers may
//   lag the file.
// Only grants whose file carries both identifiers are kept: a grant without one gets a
// fresh one on every read, and must go on doing so. Safe to share between threads.
class AccessMemo {
 public:
  explicit AccessMemo(std::int64_t settle_ns = sys::kStampSettleNs) : settle_ns_(settle_ns) {}

  // The memo load_access uses.
  static AccessMemo& shared();

  // The grant kept for `file` when a fresh stat shows the trusted stamp it was read with.
  std::optional<Access> unchanged(const std::filesystem::path& file);

  // The grant kept for `file` when `bytes`, just read from it, are the bytes it was parsed
  // from; the stamp `read` (taken after the file clock showed `clock_before_open`) is kept
  // in place of the old one.
  std::optional<Access> same_bytes(const std::filesystem::path& file, const std::string& bytes,
                                   const sys::StampedFile& read, std::int64_t clock_before_open);

  // Keeps `access`, parsed from `bytes` as read with `read`, for `file`.
  void remember(const std::filesystem::path& file, std::string bytes, const sys::StampedFile& read,
                std::int64_t clock_before_open, const Access& access);

  // Drops what is kept for `file`: it could not be read, or held no grant.
  void forget(const std::filesystem::path& file);

  // Grants answered without opening their file since the memo was made: lets a test see
  // that the stat-only road was taken at all.
  std::uint64_t unopened_hits() const;

 private:
  struct Entry {
    sys::FileStamp stamp;
    bool trusted = false;
    std::string bytes;
    Access access;
  };

  bool trusts(const sys::StampedFile& read, std::int64_t clock_before_open) const;

  // A handful of configuration folders at most; a process that reads more starts over.
  static constexpr std::size_t kMaxEntries = 16;

  std::int64_t settle_ns_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
  std::uint64_t unopened_hits_ = 0;
};

}  // namespace qvl::core
