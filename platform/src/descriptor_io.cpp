#include "descriptor_io.h"

#include <limits.h>
#include <unistd.h>

namespace qvl::sys {

std::size_t pipe_atomic_bytes() { return PIPE_BUF; }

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
