#include "descriptor_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace qvl::sys {

std::size_t room_without_blocking(int fd) {
  constexpr int kPartPages = 2 * PIPE_BUF;
  int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int unread = 0;
  if (capacity <= 0 || ::ioctl(fd, FIONREAD, &unread) != 0 || unread < 0) return PIPE_BUF;
  int room = capacity - unread - kPartPages;
  return room > PIPE_BUF ? static_cast<std::size_t>(room) : PIPE_BUF;
}

bool is_stream_socket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

bool is_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

SysResult<void> make_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(OsError::last());
  return {};
}

SysResult<std::size_t> write_without_blocking(int fd, bool stream_socket, const char* bytes, std::size_t size) {
  // MSG_DONTWAIT makes this one call non-blocking and leaves the descriptor's flags,
  // which it shares with whoever started us, as they are. The socket then takes what its
  // send buffer holds, where a room computed from its size and what is queued would
  // depend on how the kernel charges its buffers.
  if (stream_socket) {
    ssize_t put = ::send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put < 0) return std::unexpected(OsError::last());
    return static_cast<std::size_t>(put);
  }
  // The room is never counted below PIPE_BUF, so a line that short needs no count.
  if (size <= PIPE_BUF) return write_some(fd, bytes, size);
  return write_some(fd, bytes, std::min(size, room_without_blocking(fd)));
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
