#pragma once

#include <filesystem>
#include <optional>

#include "os_error.h"

namespace qvl::sys {

// An exclusive lock on a lock file, held while this handle lives.
//
// The lock is flock(2) on a descriptor of our own, so it belongs to that open file:
// a second handle on the same file conflicts even inside one process (unlike
// fcntl(F_SETLK), whose locks are per process), and the kernel drops the lock when the
// holder dies, however it dies. The descriptor is close-on-exec, so a program started
// while the lock is held never inherits it; release() unlocks before it closes, so a
// forked copy of the descriptor does not keep the lock either.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // release()

  // Unlocks (a failure to unlock is ignored: closing ends the lock anyway) and closes.
  // Does nothing on a handle already released or moved from.
  void release();

  bool held() const { return fd_ >= 0; }

 private:
  friend SysResult<std::optional<FileLock>> try_lock_file(const std::filesystem::path& file);

// Locks the folder `folder` itself exclusively (flock on a descriptor of the folder, so
// nothing is added to it), waiting while another handle holds it. Every program that
// changes the folder's files through this lock takes its turn, whatever else it uses
// to find its peers. ENOTDIR when `folder` is no folder.
SysResult<FileLock> lock_folder(const std::filesystem::path& folder);
  friend SysResult<FileLock> lock_folder(const std::filesystem::path& folder);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens `file`, creating it 0600 only when missing (never truncating or writing it, so an
// existing lock file works on a full disk or a read-only file system; a link at that name
// is not followed and fails with ELOOP; a folder fails with EISDIR, any other entry that
// is no regular file with EINVAL, without being waited on), and locks it exclusively
// without waiting.
// Answers the held lock; std::nullopt when another handle holds the lock ("busy", the
// only outcome that retrying later can change); an error for every other failure (the
// folder is missing, the name is a folder or a link, ENOLCK, EACCES, ...).
SysResult<std::optional<FileLock>> try_lock_file(const std::filesystem::path& file);

// Locks the folder `folder` itself exclusively (flock on a descriptor of the folder, so
// nothing is added to it), waiting while another handle holds it. Every program that
// changes the folder's files through this lock takes its turn, whatever else it uses
// to find its peers. ENOTDIR when `folder` is no folder.
SysResult<FileLock> lock_folder(const std::filesystem::path& folder);

}  // namespace qvl::sys
