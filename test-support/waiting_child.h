#pragma once

// A real child process that runs until the test closes its standard input (cat on a
// pipe), so the test decides when it ends and whether it is reaped: an installer named by
// a lease, a process whose identity is read, a zombie.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qvl::testing {

class WaitingChild {
 public:
  // `program` is run without arguments; it must read its standard input until the end,
  // as cat does (a link to /bin/cat under another name will do).
  explicit WaitingChild(const std::string& program = "/bin/cat") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    std::string path = program;
    std::vector<char*> argv{path.data(), nullptr};
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      pid_ = -1;
      throw std::runtime_error("posix_spawn " + program);
    }
    input_ = fds[1];
  }
  ~WaitingChild() {
    end();
    reap();
  }
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Closes its input: the child ends by itself.
  void end() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // Blocks until the child has exited, leaving it a zombie.
  void wait_exited_unreaped() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
      throw std::runtime_error("waitid");
    }
  }
  void reap() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace qvl::testing
