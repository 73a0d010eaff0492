#pragma once

// A stand-in for the desktop program's agent socket: listens on a path, serves one
// connection at a time on a thread of its own, keeps what the client sent up to its
// first "\n", and answers with scripted bytes.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace qvl::testing {

// A listening socket bound at `path` (an old file there removed first).
inline int listen_at(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0) {
    throw std::runtime_error("cannot listen at " + path.string());
  }
  return fd;
}

class FakeDesktopSocket {
 public:
  struct Script {
    std::string reply;           // written after the request line arrived
    bool answer_before_reading = false;
    bool hold_open = false;      // keep the connection until the fake is destroyed
  };

  explicit FakeDesktopSocket(std::filesystem::path path)
      : path_(std::move(path)), listener_(listen_at(path_)) {}
  ~FakeDesktopSocket() {
    if (thread_.joinable()) {
      release_.set_value();
      thread_.join();
    }
    ::close(listener_);
    std::filesystem::remove(path_);
  }

  // Serves the next connection with `script`; received() waits for what it read.
  void serve(Script script) {
    thread_ = std::thread([this, script, released = release_.get_future().share()] {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        received_.set_value({});
        return;
      }
      auto send_reply = [&] {
        std::string_view rest = script.reply;
        while (!rest.empty()) {
          ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
          if (n <= 0) break;
          rest.remove_prefix(static_cast<std::size_t>(n));
        }
      };
      if (script.answer_before_reading) send_reply();
      std::string got;
      char buffer[8192];
      while (got.find('\n') == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      received_.set_value(got);
      if (!script.answer_before_reading) send_reply();
      if (script.hold_open) released.wait();
      ::close(fd);
    });
  }

  std::string received() { return received_future_.get(); }

 private:
  std::filesystem::path path_;
  int listener_;
  std::thread thread_;
  std::promise<void> release_;
  std::promise<std::string> received_;
  std::future<std::string> received_future_ = received_.get_future();
};

// A listener at `path` in a child process that drops to `uid` before it starts listening
// (the credentials the client's SO_PEERCRED sees). For each connection it reads to the
// end and then writes one byte to `report`: how many bytes it received (at most 255).
// Needs root.
struct ForeignListener {
  pid_t pid = -1;
  int report = -1;  // read end
};

inline ForeignListener listen_as_other_user(const std::filesystem::path& path, uid_t uid) {
  std::filesystem::remove(path);
  int ready[2];
  int report[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    // Bind while still root (the socket folder is root's), then drop and listen.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    char ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0 &&
              ::listen(fd, 8) == 0;
    (void)!::write(ready[1], &ok, 1);
    if (!ok) ::_exit(1);
    for (;;) {
      int connection = ::accept(fd, nullptr, nullptr);
      if (connection < 0) continue;
      std::size_t count = 0;
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(connection, buffer, sizeof buffer)) > 0) count += static_cast<std::size_t>(n);
      ::close(connection);
      unsigned char byte = static_cast<unsigned char>(count > 255 ? 255 : count);
      (void)!::write(report[1], &byte, 1);
    }
  }
  ::close(ready[1]);
  ::close(report[1]);
  char ok = 0;
  bool up = child > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
  ::close(ready[0]);
  if (!up) {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    ::close(report[0]);
    return {};
  }
  return {child, report[0]};
}

inline void stop_listener(const ForeignListener& listener) {
  ::kill(listener.pid, SIGKILL);
  ::waitpid(listener.pid, nullptr, 0);
  ::close(listener.report);
}

}  // namespace qvl::testing
