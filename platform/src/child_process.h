#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os_error.h"
#include "unique_fd.h"

namespace qvl::sys {

// How a child ended.
struct ExitStatus {
  int code = 0;    // exit status, when `signal` is 0
  int signal = 0;  // the signal that ended it, else 0

  bool operator==(const ExitStatus&) const = default;
};
// "exit status 3" or "signal 9".
std::string describe_exit(const ExitStatus& status);

// A program started as a child without a shell: the program path is used as given (no
// search of PATH unless asked for) and each argument reaches it as one argv entry. Its standard input
// and output are new pipes, its standard error is ours. Every descriptor we open is
// close-on-exec, so the child inherits nothing else; it starts with the default
// action for SIGPIPE and an empty signal mask whatever this process set for itself.
//
// Every child is reaped: a waiter thread collects its exit status as soon as it ends,
// whether or not anybody still holds the handle, so no zombie is left behind.
class ChildProcess {
 public:
  struct Started {
    std::shared_ptr<ChildProcess> child;
    UniqueFd to_child;    // the child's standard input
    UniqueFd from_child;  // the child's standard output
  };
  struct Options {
    // A `program` without "/" is looked for in the directories of PATH (for tools such
    // as a benchmark's comparison program); the programs of this system never ask.
    bool search_path = false;
  };

  // Fails, and starts nothing, when any part of the child's set-up cannot be arranged:
  // a child is never started on other streams than the ones described here.
  static SysResult<Started> spawn(const std::string& program, const std::vector<std::string>& arguments,
                                  Options options);
  static SysResult<Started> spawn(const std::string& program, const std::vector<std::string>& arguments) {
    return spawn(program, arguments, Options{});
  }

  pid_t pid() const { return pid_; }

  // The exit status once the child has ended and been reaped.
  std::optional<ExitStatus> exit_status() const;
  ExitStatus wait() const;
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit) const;

  // Sends `signal` while the child has not been reaped yet (never to a reused pid);
  // false once it has ended.
  bool send_signal(int signal) const;

  // Runs `callback` once the child has ended (at once when it already has), on the
  // waiter thread. It must not block.
  void on_exit(std::function<void()> callback);

  struct State;  // shared with the waiter thread
  explicit ChildProcess(pid_t pid, std::shared_ptr<State> state) : pid_(pid), state_(std::move(state)) {}

 private:
  pid_t pid_;
  std::shared_ptr<State> state_;
};

}  // namespace qvl::sys
