#pragma once

// Shared pieces of the installer tests: the built programs, a run of qvl-update to its
// end, install folders with ELF stand-ins for the programs, and running copies of them.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file_in_use.h"
#include "process_identity.h"
#include "temp_dir.h"
#include "waiting_child.h"

extern char** environ;

namespace qvl::update::testing {

namespace fs = std::filesystem;
using qvl::testing::TempDir;
using qvl::testing::WaitingChild;

// A program built beside the test programs (CTest names the folder).
inline fs::path built_program(const std::string& name) {
  const char* dir = std::getenv("QVL_TEST_BIN_DIR");
  if (dir && *dir) return fs::path(dir) / name;
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

struct Finished {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// A started program whose output streams are collected by finish(); the caller may look
// at it (is it still running?) in between. Its standard input is empty, or with
// `open_input` a pipe that finish() closes first, for programs that serve until it ends.
class Started {
 public:
  Started(const fs::path& program, const std::vector<std::string>& arguments, bool open_input = false) {
    if (::pipe2(out_, O_CLOEXEC) != 0 || ::pipe2(err_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    int in[2] = {-1, -1};
    if (open_input && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (open_input) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out_[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_[1], 2);
    std::string path = program.string();
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{path.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_[1]);
    ::close(err_[1]);
    if (open_input) {
      ::close(in[0]);
      input_ = in[1];
    }
    if (rc != 0) throw std::runtime_error("posix_spawn " + path);
  }
  ~Started() {
    if (pid_ > 0) finish();
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Whether it has ended (it is not reaped here).
  bool ended() const {
    siginfo_t info{};
    info.si_pid = 0;
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    return info.si_pid != 0;
  }

  Finished finish() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    Finished done;
    pollfd fds[2] = {{out_[0], POLLIN, 0}, {err_[0], POLLIN, 0}};
    std::string* sinks[2] = {&done.out, &done.err};
    int open_streams = 2;
    while (open_streams > 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("poll");
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_streams;
        }
      }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return done;
  }

 private:
  pid_t pid_ = -1;
  int out_[2] = {-1, -1};
  int err_[2] = {-1, -1};
  int input_ = -1;
};

// qvl-update with `arguments` (the operation first), run to its end.
inline Finished run_update(const std::vector<std::string>& arguments) {
  return Started(built_program("qvl-update"), arguments).finish();
}

inline std::string text_of(const fs::path& file) { return TempDir::read_file(file); }

// Copies the stand-in program to `target` (folders made on the way), mode 0755.
inline void place_stub(const fs::path& target, const std::string& extra_bytes = "") {
  fs::create_directories(target.parent_path());
  fs::copy_file(built_program("qvl-update-stub"), target, fs::copy_options::overwrite_existing);
  if (!extra_bytes.empty()) {
    // Bytes after the ELF image change the file's hash, not what it does.
    std::ofstream out(target, std::ios::binary | std::ios::app);
    out << extra_bytes;
  }
  fs::permissions(target, fs::perms(0755));
}

// What a stand-in answers to "--update-protocol" or "--launcher-version" (see the program).
inline void stub_answers(const fs::path& stub, const std::string& question, const std::string& answer) {
  std::ofstream out(stub.string() + "." + question, std::ios::binary | std::ios::trunc);
  out << answer;
}

// Polls `check` every 10 ms until it holds, for at most 10 s: a bound against a hang only.
template <class Check>
bool eventually(Check check) {
  for (int i = 0; i < 1000; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return check();
}

inline bool in_use(const fs::path& file) {
  auto use = sys::probe_file_use(file);
  return use && *use == sys::FileUse::InUse;
}

// A program of the install running until the test ends it: started with its standard
// input on a pipe, and only handed back once it holds the lock on its file.
class Running {
 public:
  explicit Running(const fs::path& program) : program_(program), child_(program.string()) {
    if (!eventually([&] { return in_use(program_); })) throw std::runtime_error("not in use: " + program.string());
  }
  std::uint32_t pid() const { return child_.pid(); }
  void end() {
    child_.end();
    child_.reap();
  }

 private:
  fs::path program_;
  WaitingChild child_;
};

// The start time of a running process, as the lease records it.
inline std::uint64_t started_of(std::uint32_t pid) {
  auto identity = sys::process_identity(pid);
  if (!identity || !identity->running) throw std::runtime_error("not running");
  return identity->started;
}

inline std::string lease_text(std::uint32_t owner, std::uint64_t started) {
  return "{\"owner\":" + std::to_string(owner) + ",\"started\":" + std::to_string(started) + "}";
}

// The command line of an operation on `install` for `owner`, plus `more`.
inline std::vector<std::string> op(const std::string& operation, const fs::path& install,
                                   std::uint32_t owner, std::vector<std::string> more = {}) {
  std::vector<std::string> args{operation, "--install-dir", install.string(), "--owner",
                                std::to_string(owner)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace qvl::update::testing
