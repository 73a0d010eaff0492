#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "unix_socket_client.h"

namespace qvl::sys {
namespace {

bool peer_is_us(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

SysResult<int> listen_at(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.native().size() >= sizeof address.sun_path) return std::unexpected(OsError::from_errno(ENAMETOOLONG));
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(OsError::last());
  // Only the holder of the lock gets here, so a socket file left at the name is stale.
  ::unlink(socket.c_str());
  mode_t old_mask = ::umask(0177);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (rc != 0 || ::listen(fd, 8) != 0) {
    auto error = OsError::last();
    ::close(fd);
    return std::unexpected(error);
  }
  return fd;
}

// Reads until the peer closes, at most `max_bytes`, for at most two seconds in all.
std::optional<std::string> read_message(int fd, std::size_t max_bytes) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string message;
  char buffer[8192];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return message;
    if (message.size() + static_cast<std::size_t>(got) > max_bytes) return std::nullopt;
    message.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

InstanceListener::InstanceListener(FileLock lock, int fd, std::filesystem::path socket)
    : lock_(std::move(lock)), fd_(fd), socket_(std::move(socket)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

InstanceListener::InstanceListener(InstanceListener&& other) noexcept
    : lock_(std::move(other.lock_)), fd_(std::exchange(other.fd_, -1)), socket_(std::move(other.socket_)),
      thread_(std::move(other.thread_)) {
  wake_[0] = std::exchange(other.wake_[0], -1);
  wake_[1] = std::exchange(other.wake_[1], -1);
}

InstanceListener::~InstanceListener() {
  if (wake_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(socket_.c_str());
  }
  for (int end : wake_) {
    if (end >= 0) ::close(end);
  }
}

void InstanceListener::serve(std::size_t max_bytes, std::function<void(std::string)> on_message) {
  thread_ = std::jthread([this, max_bytes, on_message = std::move(on_message)] {
    while (true) {
      pollfd waits[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int ready = ::poll(waits, wake_[0] >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (waits[1].revents & POLLIN)) return;
      int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Another user's process must not be able to make us open files.
      if (peer_is_us(connection)) {
        if (auto message = read_message(connection, max_bytes)) on_message(std::move(*message));
      }
      ::close(connection);
    }
  });
}

SysResult<InstanceStart> InstanceStart::begin(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view message) {
  auto socket = folder / (std::string(name) + "-sic.sock");
  auto lock = try_lock_file(folder / (std::string(name) + "-sim.lock"));
  if (!lock) return std::unexpected(lock.error());
  InstanceStart start;
  if (*lock) {
    auto fd = listen_at(socket);
    if (!fd) return std::unexpected(fd.error());
    start.first.emplace(InstanceListener(std::move(**lock), *fd, socket));
    return start;
  }
  auto client = connect_unix_socket(socket);
  if (!client) return start;
  auto same_user = client->peer_is_same_user();
  if (!same_user || !*same_user) return start;
  if (client->write_all(message)) start.handed_over = true;
  return start;
}

}  // namespace qvl::sys
