#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qvl::sys {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  // Unlock explicitly: a forked child may share this open file, and closing only our
  // descriptor would leave the lock with it.
  (void)::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

SysResult<std::optional<FileLock>> try_lock_file(const std::filesystem::path& file) {
  // flock needs no write access, and an existing lock file is only opened: on a full disk
  // or a read-only file system the lock still works, since nothing is written. Opened
  // without blocking, so a FIFO at the name cannot hold the caller.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  auto open_with = [&](int flags) {
    int opened;
    do {
      opened = ::open(file.c_str(), flags, 0600);
    } while (opened < 0 && errno == EINTR);
    return opened;
  };
  int fd = open_with(kFlags);
  if (fd < 0 && errno == ENOENT) fd = open_with(kFlags | O_CREAT);
  if (fd < 0) return std::unexpected(OsError::last());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::unexpected(OsError::from_errno(error));
  }

  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::optional<FileLock>();
    return std::unexpected(OsError::from_errno(error));
  }
  return std::optional<FileLock>(FileLock(fd));
}

SysResult<FileLock> lock_folder(const std::filesystem::path& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(OsError::last());
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(OsError::from_errno(error));
  }
  return FileLock(fd);
}

}  // namespace qvl::sys
