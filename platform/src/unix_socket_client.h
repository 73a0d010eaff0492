#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "os_error.h"

namespace qvl::sys {

// The client end of a connected Unix-domain stream socket, closed when the handle goes.
// Every wait on it (connect aside) also ends when the caller's stop token is stopped,
// so an abandoned call closes its connection wherever it stands.
class UnixSocketClient {
 public:
  UnixSocketClient(UnixSocketClient&& other) noexcept;
  UnixSocketClient& operator=(UnixSocketClient&& other) noexcept;
  UnixSocketClient(const UnixSocketClient&) = delete;
  UnixSocketClient& operator=(const UnixSocketClient&) = delete;
  ~UnixSocketClient();

  // Whether the process that listens on the other end runs as this process's effective
  // user (SO_PEERCRED: the credentials the server had when it started listening). Ask
  // before anything secret is written: a socket of another user must never see it.
  SysResult<bool> peer_is_same_user() const;

  // Whether the other end has closed its side for good (hang-up or an error on the
  // socket), without reading or waiting. A peer that only ended its sending half still
  // reads, so it has not hung up.
  bool peer_has_hung_up() const;

  // Writes all of `bytes`, without SIGPIPE. A peer that accepts no bytes gives the own
  // text "failed to write whole buffer"; a stop gives ECANCELED.
  SysResult<void> write_all(std::string_view bytes, std::stop_token stop = {});

  struct Line {
    enum class End {
      newline,        // `text` ends with the first "\n"
      end_of_stream,  // the peer closed before any "\n"; `text` holds what it sent
      too_long,       // more than the limit arrived without a "\n" within it
      timed_out,      // the deadline passed first
      stopped,        // the stop token was stopped first
    };
    std::string text;
    End end = End::newline;
  };

  // Reads through a 64 KiB buffer up to and including the first "\n", or to the end of
  // the stream, whichever comes first, and never holds more than `max_bytes` ("\n"
  // included): at most one byte beyond is read before it answers too_long, with `text`
  // then empty. Whatever follows the "\n" is dropped. Only a failing read is an error.
  SysResult<Line> read_line(std::size_t max_bytes, std::chrono::steady_clock::time_point deadline,
                            std::stop_token stop = {});

 private:
  friend SysResult<UnixSocketClient> connect_unix_socket(const std::filesystem::path& socket);

// Takes over a connected, non-blocking stream socket that a listener accepted, so the
// serving end reads and writes with the same rules (and asks peer_is_same_user of the
// process that connected).
UnixSocketClient adopt_connected_socket(int fd);
  friend UnixSocketClient adopt_connected_socket(int fd);
  explicit UnixSocketClient(int fd) : fd_(fd) {}
  void close();

  int fd_ = -1;
};

// Connects to the stream socket at `socket` (close-on-exec, non-blocking afterwards).
// ENOENT when there is no such file, ECONNREFUSED when nothing listens on it (a stale
// socket), EAGAIN when its queue of waiting connections is full, ENAMETOOLONG when the
// path does not fit a socket address.
SysResult<UnixSocketClient> connect_unix_socket(const std::filesystem::path& socket);

// Takes over a connected, non-blocking stream socket that a listener accepted, so the
// serving end reads and writes with the same rules (and asks peer_is_same_user of the
// process that connected).
UnixSocketClient adopt_connected_socket(int fd);

}  // namespace qvl::sys
