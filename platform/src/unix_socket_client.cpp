#include "unix_socket_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace qvl::sys {
namespace {

constexpr std::size_t kReadBuffer = 8192;

enum class Wait { ready, timed_out, stopped };

// An eventfd that a stop request makes readable, so one poll can wait for the socket
// and the stop at once; none when the token can never be stopped.
class StopSignal {
 public:
  explicit StopSignal(const std::stop_token& stop) {
    if (!stop.stop_possible()) return;
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) return;  // waits then see a stop only between polls
    callback_.emplace(stop, Notify{fd_});
  }
  ~StopSignal() {
    callback_.reset();  // no notify can run once this returns
    if (fd_ >= 0) ::close(fd_);
  }
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  int fd() const { return fd_; }

 private:
  struct Notify {
    int fd;
    void operator()() const noexcept {
      std::uint64_t one = 1;
      (void)!::write(fd, &one, sizeof one);
    }
  };
  int fd_ = -1;
  std::optional<std::stop_callback<Notify>> callback_;
};

// Waits until `fd` is ready for `events`, the deadline passes (none: no deadline) or the
// stop is requested.
SysResult<Wait> wait_for(int fd, short events, const std::stop_token& stop,
                         const StopSignal& signal,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    if (stop.stop_requested()) return Wait::stopped;
    int timeout = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wait::timed_out;
      timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    }
    pollfd fds[2] = {{fd, events, 0}, {signal.fd(), POLLIN, 0}};
    int count = ::poll(fds, signal.fd() >= 0 ? 2 : 1, timeout);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OsError::last());
    }
    if (count == 0) continue;  // the loop head decides whether the deadline passed
    if (fds[0].revents != 0) return Wait::ready;
  }
}

}  // namespace

UnixSocketClient::UnixSocketClient(UnixSocketClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

UnixSocketClient& UnixSocketClient::operator=(UnixSocketClient&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UnixSocketClient::~UnixSocketClient() { close(); }

void UnixSocketClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SysResult<bool> UnixSocketClient::peer_is_same_user() const {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return std::unexpected(OsError::last());
  }
  return peer.uid == ::geteuid();
}

SysResult<void> UnixSocketClient::write_all(std::string_view bytes, std::stop_token stop) {
  StopSignal signal(stop);
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == 0) return std::unexpected(OsError::own("failed to write whole buffer"));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(OsError::last());
    auto wait = wait_for(fd_, POLLOUT, stop, signal, std::nullopt);
    if (!wait) return std::unexpected(wait.error());
    if (*wait == Wait::stopped) return std::unexpected(OsError::from_errno(ECANCELED));
  }
  return {};
}

SysResult<UnixSocketClient::Line> UnixSocketClient::read_line(
    std::size_t max_bytes, std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  Line line;
  char buffer[kReadBuffer];
  StopSignal signal(stop);
  for (;;) {
    auto wait = wait_for(fd_, POLLIN, stop, signal, deadline);
    if (!wait) return std::unexpected(wait.error());
    if (*wait == Wait::timed_out || *wait == Wait::stopped) {
      line.text.clear();
      line.end = *wait == Wait::timed_out ? Line::End::timed_out : Line::End::stopped;
      return line;
    }
    // Never take in more than one byte beyond the limit: that byte is enough to know
    // the line is too long, and an endless sender cannot grow the buffer further.
    std::size_t room = max_bytes + 1 - line.text.size();
    ssize_t got = ::recv(fd_, buffer, std::min(room, sizeof buffer), 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::unexpected(OsError::last());
    }
    if (got == 0) {
      line.end = Line::End::end_of_stream;
      return line;
    }
    std::size_t start = line.text.size();
    line.text.append(buffer, static_cast<std::size_t>(got));
    std::size_t newline = line.text.find('\n', start);
    if (newline != std::string::npos) {
      line.text.resize(newline + 1);
      if (line.text.size() > max_bytes) break;
      line.end = Line::End::newline;
      return line;
    }
    if (line.text.size() > max_bytes) break;
  }
  line.text.clear();
  line.end = Line::End::too_long;
  return line;
}

SysResult<UnixSocketClient> connect_unix_socket(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& name = socket.native();
  if (name.size() >= sizeof address.sun_path) {
    return std::unexpected(OsError::from_errno(ENAMETOOLONG));
  }
  std::memcpy(address.sun_path, name.data(), name.size());

  // Non-blocking from the start: a server whose queue is full is answered at once
  // (EAGAIN) instead of making the caller wait for a slot.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(OsError::last());
  UnixSocketClient client(fd);
  // A Unix-domain connect completes or fails at once; it is not repeated, since a second
  // connect after an interrupted one would only report the state of the first.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(OsError::last());
  }
  return client;
}

UnixSocketClient adopt_connected_socket(int fd) { return UnixSocketClient(fd); }

}  // namespace qvl::sys
