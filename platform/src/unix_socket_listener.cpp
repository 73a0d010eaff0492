/*
 * Creates a listening Unix-domain socket at a path and accepts connections on it.
 * listen_unix_socket binds, sets the file to 0600, records its device and inode, then listens. The
 * destructor unlinks the path only while it still holds that same file. accept polls in short
 * slices so that a stop is noticed between them.
 */
#include "unix_socket_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qvl::sys {
namespace {

// How often a waiting accept looks at its stop token.
constexpr int kStopPollMs = 100;

// The copy includes the terminating zero, so a path needs one byte less than sun_path holds;
// otherwise ENAMETOOLONG.
SysResult<sockaddr_un> address_of(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socket.native();
  if (text.size() >= sizeof address.sun_path) return std::unexpected(OsError::from_errno(ENAMETOOLONG));
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Whether a listener answers at `address`.
bool answers(const sockaddr_un& address) {
  // A blocking probe: no socket, or a refused or failing connect, counts as no listener.
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
}

}  // namespace

UnixSocketListener::~UnixSocketListener() {
  if (!fd_) return;
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

SysResult<std::optional<int>> UnixSocketListener::accept(std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    pollfd wait{fd_.get(), POLLIN, 0};
    // A slice of at most kStopPollMs, so a stop is seen within about 100 ms even when no
    // connection arrives.
    int ready = ::poll(&wait, 1, kStopPollMs);
    if (ready < 0 && errno != EINTR) return std::unexpected(OsError::last());
    if (ready <= 0) continue;
    int connection = ::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection >= 0) return connection;
    // A connection gone between poll and accept gives EAGAIN on this non-blocking socket, and the
    // wait starts again.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return std::unexpected(OsError::last());
  }
}

SysResult<UnixSocketListener> listen_unix_socket(const std::filesystem::path& socket) {
  auto address = address_of(socket);
  if (!address) return std::unexpected(address.error());
  struct stat existing {};
  if (::lstat(socket.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return std::unexpected(OsError::from_errno(EEXIST));
    if (answers(*address)) return std::unexpected(OsError::from_errno(EADDRINUSE));
    if (::unlink(socket.c_str()) != 0 && errno != ENOENT) return std::unexpected(OsError::last());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(OsError::last());
  auto fail = [&](int code) {
    ::close(fd);
    return std::unexpected(OsError::from_errno(code));
  };
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return fail(errno);
  struct stat made {};
  // On failure the new socket file is unlinked so no name is left behind; errno is saved first
  // because unlink can change it.
  if (::chmod(socket.c_str(), 0600) != 0 || ::lstat(socket.c_str(), &made) != 0) {
    int code = errno;
    ::unlink(socket.c_str());
    return fail(code);
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    int code = errno;
    ::unlink(socket.c_str());
    return fail(code);
  }
  return UnixSocketListener(fd, socket, made.st_dev, made.st_ino);
}

}  // namespace qvl::sys
