#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "file_lock.h"
#include "os_error.h"
#include "unix_socket_listener.h"

namespace qvl::sys {

// One running instance per user: the first launch holds an exclusive flock on
// "<name>-sim.lock" and listens on the Unix socket "<name>-sic.sock", both in a private
// folder of the user; a later launch finds the lock busy and hands its message to the
// socket. Both ends check that the other runs as the same user (SO_PEERCRED).
class InstanceListener {
 public:
  InstanceListener(InstanceListener&&) noexcept = default;
  InstanceListener& operator=(InstanceListener&&) = delete;
  InstanceListener(const InstanceListener&) = delete;
  ~InstanceListener();  // stops the thread, then closes and removes the socket

  // Calls `on_message` on a thread of its own with each message a later launch sent (at
  // most `max_bytes`; a longer one, a peer of another user, or one that sends nothing
  // within two seconds is dropped). Call once.
  void serve(std::size_t max_bytes, std::function<void(std::string)> on_message);

 private:
  friend struct InstanceStart;
  InstanceListener(FileLock lock, UnixSocketListener listener)
      : lock_(std::move(lock)), listener_(std::move(listener)) {}
  FileLock lock_;
  UnixSocketListener listener_;
  std::jthread thread_;
};

struct InstanceStart {
  // Set when this launch is the first: the guard lives as long as the program.
  std::optional<InstanceListener> first;
  // Set when the message went to a running instance.
  bool handed_over = false;

  // Tries to become the first instance in `folder`; when another holds the lock, sends
  // it `message`. When the running instance cannot be reached (no socket, another user's
  // socket), neither is set: the launch runs as an instance of its own, without a guard.
  static SysResult<InstanceStart> begin(const std::filesystem::path& folder, std::string_view name,
                                        std::string_view message);
};

}  // namespace qvl::sys
