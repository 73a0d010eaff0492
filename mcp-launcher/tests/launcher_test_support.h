#pragma once

// Shared pieces of the launcher tests: a consistent install folder, the built launcher,
// and real child processes.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "install_folder.h"
#include "temp_dir.h"
#include "waiting_child.h"

extern char** environ;

namespace qvl::launcher::testing {

namespace fs = std::filesystem;

using qvl::testing::bundle_text;
// A complete, consistent install of version 1.4.3, staged together with its launcher.
// Its first argument is the content of "qvl-mcp": any bytes for the checks, the built
// program for the tests that run it (see with_built_launcher).
using qvl::testing::InstallFolder;

// The qvl-mcp built beside the test programs (CTest names the folder).
inline fs::path built_launcher() {
  const char* dir = std::getenv("QVL_TEST_BIN_DIR");
  if (dir && *dir) return fs::path(dir) / "qvl-mcp";
  return fs::read_symlink("/proc/self/exe").parent_path() / "qvl-mcp";
}

inline std::string read_whole(const fs::path& file) { return qvl::testing::TempDir::read_file(file); }

// An install whose "qvl-mcp" is a copy of the built launcher: the launcher finds its
// install through its own file, so it has to sit in the folder.
inline std::unique_ptr<InstallFolder> with_built_launcher() {
  auto install = std::make_unique<InstallFolder>(read_whole(built_launcher()));
  fs::permissions(install->path() / "qvl-mcp", fs::perms::owner_all);
  return install;
}

struct Finished {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` (argv[0] is the program path) to its end, standard
// input empty, both output streams captured whole. With `stdout_reader_gone`, standard
// output is a pipe whose reader has already closed it.
inline Finished run_program(const fs::path& program, const std::vector<std::string>& arguments,
                            bool stdout_reader_gone = false) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string path = program.string();
  std::vector<char*> argv{path.data()};
  std::vector<std::string> copies = arguments;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (stdout_reader_gone) {  // before the child can write anything
    ::close(out[0]);
    out[0] = -1;
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    if (out[0] >= 0) ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("posix_spawn " + path);
  }

  Finished done;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&done.out, &done.err};
  int open_streams = stdout_reader_gone ? 1 : 2;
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
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return done;
}

using Child = qvl::testing::WaitingChild;

}  // namespace qvl::launcher::testing
