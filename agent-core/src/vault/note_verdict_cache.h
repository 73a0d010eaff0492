#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "file_stamp.h"

namespace qvl::core {

// Whether a note's bytes are UTF-8, remembered by the file's stamp (device, inode, size,
// modification and change time in nanoseconds), so a listing of unchanged notes needs one
// fstatat per note instead of opening and reading it.
//
// An answer is given only when every part of the stamp matches the one taken from the
// descriptor the bytes were read from. Every write, truncation, time change and rename
// onto a name moves the change time, which no program can set back, so a matching stamp
// means the bytes that were judged. Two guards keep that true where it could fail:
// - a verdict is kept only when the file's change time lies more than `settle` before
//   the file clock read before the file was opened, so a second write inside the same
//   tick of the clock (or of a file system's coarse time stamps) cannot leave the stamp
//   as it was;
// - verdicts of files on network and FUSE file systems are never kept, since their stat
//   answers may lag the file.
// Safe to share between threads. Holds at most kMaxEntries verdicts (about 80 bytes
// each) and starts over when full, so a long-lived process never grows without end.
class NoteVerdictCache {
 public:
  static constexpr std::size_t kMaxEntries = 200'000;
  explicit NoteVerdictCache(std::int64_t settle_ns = sys::kStampSettleNs) : settle_ns_(settle_ns) {}

  // The one cache of this process, used by list_notes.
  static NoteVerdictCache& process();

  // The verdict remembered for a regular file with exactly this stamp, if any.
  std::optional<bool> find(const sys::FileStamp& stamp) const;

  // Remembers `utf8` for the file read with `stamp` (taken from its open descriptor), the
  // file clock having shown `clock_before_open_ns` before the file was opened; `local`
  // tells that the file lies on a file system whose stat answers do not lag
  // (sys::stat_is_authoritative). Does nothing when the guards above forbid it.
  void remember(const sys::FileStamp& stamp, bool local, std::int64_t clock_before_open_ns, bool utf8);

  std::size_t size() const;
  // Answers given by find since the cache was made: lets a test see that the cached path
  // was taken at all.
  std::uint64_t hits() const;

 private:
  struct StampHash {
    std::size_t operator()(const sys::FileStamp& s) const noexcept;
  };

  std::int64_t settle_ns_;
  mutable std::mutex mutex_;
  std::unordered_map<sys::FileStamp, bool, StampHash> verdicts_;
  mutable std::uint64_t hits_ = 0;
};

}  // namespace qvl::core
