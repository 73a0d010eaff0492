#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>

#include "os_error.h"
#include "unique_fd.h"

namespace qvl::sys {

// A listening Unix-domain stream socket. Closing it removes its socket file, unless
// another listener has taken the name since.
class UnixSocketListener {
 public:
  UnixSocketListener(UnixSocketListener&& other) noexcept = default;
  UnixSocketListener& operator=(UnixSocketListener&& other) = delete;
  UnixSocketListener(const UnixSocketListener&) = delete;
  UnixSocketListener& operator=(const UnixSocketListener&) = delete;
  ~UnixSocketListener();

  // Waits for the next connection and answers its descriptor (non-blocking,
  // close-on-exec); none when `stop` was stopped first. Errors are those of accept(2)
  // (EMFILE, ENFILE, ECONNABORTED, ...): the listener stays usable.
  SysResult<std::optional<int>> accept(std::stop_token stop);

 private:
  friend SysResult<UnixSocketListener> listen_unix_socket(const std::filesystem::path& socket);
  UnixSocketListener(int fd, std::filesystem::path path, dev_t device, ino_t inode)
      : fd_(UniqueFd(fd)), path_(std::move(path)), device_(device), inode_(inode) {}

  UniqueFd fd_;
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Listens at `socket`, whose file is made 0600 (its folder is expected private). A
// socket file left by a listener that is gone (a connect is refused) is removed first;
// one that still answers is left alone and gives EADDRINUSE, so a second program never
// steals a live socket. Any other file at that name: EEXIST.
SysResult<UnixSocketListener> listen_unix_socket(const std::filesystem::path& socket);

}  // namespace qvl::sys
