#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "directory_handle.h"
#include "os_error.h"

namespace qvl::sys {

// What stat(2) tells of a file's identity and last change: two equal stamps of a regular
// file on a local file system mean the same inode with no write, truncation, rename onto
// it or time change in between, since every one of those moves the change time (ctime),
// which no caller can set back.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool regular = false;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of `relative` ("/"-separated plain names) below `base`, by one fstatat that
// does not follow a link at the end (a link answers regular == false). Folders on the way
// are resolved as the kernel does; a caller that trusts a stamp only when it equals one
// taken from an open descriptor needs no more, since device and inode pin the file.
SysResult<FileStamp> stamp_beneath(const DirectoryHandle& base, std::string_view relative);

// The clock the kernel stamps files with (CLOCK_REALTIME_COARSE), in nanoseconds: a
// write that starts after this is read is stamped with a change time not below it.
std::int64_t file_clock_now_ns();

// Whether stat on the file system of the folder `dir` shows a file's own state rather
// than a copy that may lag it (network and FUSE file systems cache attributes for
// seconds). Files on another device than `dir` need their own answer.
SysResult<bool> stat_is_authoritative(const DirectoryHandle& dir);

// Reads `relative` below `base` as read_regular_file_beneath does (no link followed, a
// FIFO or device never read: for those `regular` is false and `bytes` empty), and answers
// the stamp of the descriptor the bytes were read from, taken before reading.
SysResult<FileStamp> read_stamped_file_beneath(const DirectoryHandle& base, std::string_view relative,
                                               std::string& bytes);

// A file's stamp and whether its file system's stat answers are its own
// (stat_is_authoritative); only then can an unchanged stamp vouch for unchanged bytes.
struct StampedFile {
  FileStamp stamp;
  bool authoritative = false;
};

// How long a file's last change must lie behind a reading of the file clock before its
// stamp vouches for its bytes: longer than the coarsest change-time granularity of a
// local file system (FAT keeps two seconds).
inline constexpr std::int64_t kStampSettleNs = 3'000'000'000;

// Whether the stamp of `read`, taken after the file clock showed `clock_before_open`, may
// vouch for the bytes read with it from then on: only for a regular file on a file system
// whose stat answers are its own, and only once its last change lies more than `settle_ns`
// before that clock reading, since a second write within one tick of a coarse clock could
// leave the stamp as it was. A change time in the future, as after the clock was set back,
// never settles.
inline bool stamp_has_settled(const StampedFile& read, std::int64_t clock_before_open, std::int64_t settle_ns) {
  return read.authoritative && read.stamp.regular && read.stamp.ctime_ns < clock_before_open - settle_ns;
}

// The stamp of the file at `path`, links followed (stat(2)).
SysResult<StampedFile> stamp_file(const std::filesystem::path& path);

// Reads the file at `path` (links followed) as read_regular_file does: a FIFO, a device
// or a folder is never read (`regular` false, `bytes` empty). The stamp is the one of the
// descriptor the bytes were read from, taken before reading.
SysResult<StampedFile> read_stamped_file(const std::filesystem::path& path, std::string& bytes);

}  // namespace qvl::sys
