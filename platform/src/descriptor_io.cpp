#include "descriptor_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qvl::sys {

std::size_t room_without_blocking(int fd) {
  constexpr int kPartPages = 2 * PIPE_BUF;
  int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int unread = 0;
  if (capacity <= 0 || ::ioctl(fd, FIONREAD, &unread) != 0 || unread < 0) return PIPE_BUF;
  int room = capacity - unread - kPartPages;
  return room > PIPE_BUF ? static_cast<std::size_t>(room) : PIPE_BUF;
}

SysResult<std::size_t> read_some(int fd, char* buffer, std::size_t size) {
  ssize_t got = ::read(fd, buffer, size);
  if (got < 0) return std::unexpected(OsError::last());
  return static_cast<std::size_t>(got);
}

SysResult<std::size_t> write_some(int fd, const char* bytes, std::size_t size) {
  ssize_t put = ::write(fd, bytes, size);
  if (put < 0) return std::unexpected(OsError::last());
  return static_cast<std::size_t>(put);
}

}  // namespace qvl::sys
