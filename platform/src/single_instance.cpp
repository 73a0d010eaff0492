#include "single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "unix_socket_client.h"

namespace qvl::sys {
namespace {

bool peer_is_us(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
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
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return message;
    if (message.size() + static_cast<std::size_t>(got) > max_bytes) return std::nullopt;
    message.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

InstanceListener::~InstanceListener() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void InstanceListener::serve(std::size_t max_bytes, std::function<void(std::string)> on_message) {
  thread_ = std::jthread([this, max_bytes, on_message = std::move(on_message)](std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto connection = listener_.accept(stop);
      if (!connection) {
        // Out of descriptors and the like: wait a little rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      if (!*connection) return;
      int fd = **connection;
      // Another user's process must not be able to make us open files.
      if (peer_is_us(fd)) {
        if (auto message = read_message(fd, max_bytes)) on_message(std::move(*message));
      }
      ::close(fd);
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
    // Holding the lock, no other instance can be listening: a socket file found at the
    // name is a crashed instance's, and the listener removes it.
    auto listener = listen_unix_socket(socket);
    if (!listener) return std::unexpected(listener.error());
    start.first.emplace(InstanceListener(std::move(**lock), std::move(*listener)));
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
