#include "unix_socket_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "stop_signal.h"
#include "unique_fd.h"
#include "wait_ready.h"

namespace qvl::sys {
namespace {

constexpr std::size_t kReadBuffer = 65536;

// A stop signal raised by the caller's stop token, for one call's waits; none when the
// token can never be stopped, or when no signal can be made (waits then see a stop only
// between polls).
class TokenStop {
 public:
  explicit TokenStop(const std::stop_token& stop) : stop_(stop) {
    if (!stop.stop_possible()) return;
    auto opened = StopSignal::open();
    if (!opened) return;
    signal_ = std::move(*opened);
    follow_.emplace(stop, Raise{&signal_});
  }
  TokenStop(const TokenStop&) = delete;
  TokenStop& operator=(const TokenStop&) = delete;

  // As wait_ready, and stopped at once when the token already is.
  SysResult<Readiness> wait(int fd, ReadyFor events,
                            std::optional<std::chrono::steady_clock::time_point> deadline) const {
    if (stop_.stop_requested()) return Readiness::stopped;
    return wait_ready(fd, events, signal_, deadline);
  }

 private:
  struct Raise {
    const StopSignal* signal;
    void operator()() const noexcept { signal->raise(); }
  };
  std::stop_token stop_;
  StopSignal signal_;
  std::optional<std::stop_callback<Raise>> follow_;  // dropped first: no raise after that
};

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

void UnixSocketClient::close() { close_descriptor(std::exchange(fd_, -1)); }

SysResult<bool> UnixSocketClient::peer_is_same_user() const {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return std::unexpected(OsError::last());
  }
  return peer.uid == ::geteuid();
}

bool UnixSocketClient::peer_has_hung_up() const {
  // No events asked for: poll reports only hang-up and errors, which it always reports.
  pollfd entry{fd_, 0, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

SysResult<void> UnixSocketClient::write_all(std::string_view bytes, std::stop_token stop) {
  TokenStop signal(stop);
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == 0) return std::unexpected(OsError::own("failed to write whole buffer"));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(OsError::last());
    auto wait = signal.wait(fd_, ReadyFor::output, std::nullopt);
    if (!wait) return std::unexpected(wait.error());
    if (*wait == Readiness::stopped) return std::unexpected(OsError::from_errno(ECANCELED));
  }
  return {};
}

SysResult<UnixSocketClient::Line> UnixSocketClient::read_line(
    std::size_t max_bytes, std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  Line line;
  char buffer[kReadBuffer];
  TokenStop signal(stop);
  for (;;) {
    auto wait = signal.wait(fd_, ReadyFor::input, deadline);
    if (!wait) return std::unexpected(wait.error());
    if (*wait == Readiness::timed_out || *wait == Readiness::stopped) {
      line.text.clear();
      line.end = *wait == Readiness::timed_out ? Line::End::timed_out : Line::End::stopped;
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

  // Nothing at the name, as whenever the program that listens there is not running: the
  // connect would answer the same, with a socket made and closed for it.
  if (struct stat st {}; ::lstat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return std::unexpected(OsError::last());
  }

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
