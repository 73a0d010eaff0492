/*
 * Runs a program to its end or its time limit and hands back what it wrote. The child's output and
 * error streams go to two close-on-exec pipes, set up through SpawnSetup, and its input comes from
 * /dev/null. Both pipes are then drained together with poll until each reaches its end or the
 * deadline passes. After that the child is reaped, by polling until the deadline, and killed first
 * if it is still unreaped.
 */
#include "captured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "processor_affinity.h"
#include "spawn_setup.h"

extern char** environ;

namespace qvl::sys {
namespace {

using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Capped at 1000 so poll wakes at least once a second to look at the clock again. For example,
// 2500 ms left gives 1000. A result of 0 means the deadline has passed.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000 ? 1000 : static_cast<int>(left);
}

}  // namespace

SysResult<CapturedRun> run_captured(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds limit, std::size_t out_limit,
                                    std::size_t err_limit) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(OsError::last());
  if (::pipe2(err, O_CLOEXEC) != 0) {
    OsError error = OsError::last();
    close_fd(out[0]);
    close_fd(out[1]);
    return std::unexpected(error);
  }

  // Every part of the set-up is checked: a child started with our pipe's end missing
  // would write its answer onto whatever our standard output is.
  SpawnSetup setup;
  int unarranged = setup.init();
  if (!unarranged) unarranged = setup.open_on(0, "/dev/null", O_RDONLY);
  if (!unarranged) unarranged = setup.dup_onto(out[1], 1);
  if (!unarranged) unarranged = setup.dup_onto(err[1], 2);
  if (!unarranged) unarranged = setup.default_signals();
  if (unarranged) {
    for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
    return std::unexpected(OsError::from_errno(unarranged));
  }

  std::string path = program.string();
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{path.data()};
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int spawned;
  {
    ChildProcessorsRestored processors;
    spawned = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  }
  // Our copies of the write ends must go before reading starts, or a read would never see end of
  // file while this process itself still holds the pipe open.
  close_fd(out[1]);
  close_fd(err[1]);
  if (spawned != 0) {
    close_fd(out[0]);
    close_fd(err[0]);
    return std::unexpected(OsError::from_errno(spawned));
  }

  auto deadline = Clock::now() + limit;
  CapturedRun run;
  OsError failure;
  bool failed = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_streams = 2;
  while (open_streams > 0 && !run.timed_out && !failed) {
    int timeout = remaining_ms(deadline);
    if (timeout == 0) {
      run.timed_out = true;
      break;
    }
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      failure = OsError::last();
      failed = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[16384];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::string& kept = i == 0 ? run.out : run.err;
        // `take` never exceeds `room`, so `kept` stays within its limit and this subtraction
        // cannot go below zero. For example, a limit of 10 with 8 kept and 5 read gives room 2,
        // take 2, and the truncated flag set.
        std::size_t room = (i == 0 ? out_limit : err_limit) - kept.size();
        std::size_t take = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
        kept.append(buffer, take);
        if (take < static_cast<std::size_t>(n)) (i == 0 ? run.out_truncated : run.err_truncated) = true;
      } else if (n == 0 || errno != EINTR) {
        close_fd(fds[i].fd);
        --open_streams;
      }
    }
  }
  close_fd(fds[0].fd);
  close_fd(fds[1].fd);

  // The pipes are closed (or the time is up); the child may still be on its way out.
  int status = 0;
  bool reaped = false;
  bool lost = false;  // no child to wait for (SIGCHLD ignored reaps it): never signal it
  // Polls with WNOHANG every 5 ms instead of blocking, so the deadline still holds for a child
  // that closed its pipes but keeps running.
  while (!run.timed_out && !failed) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      reaped = true;
      break;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      failure = OsError::last();
      failed = lost = true;
      break;
    }
    if (remaining_ms(deadline) == 0) {
      run.timed_out = true;
      break;
    }
    ::usleep(5000);
  }
  // A timeout in either loop, or a poll failure, leaves the child unreaped, so the pid is still
  // ours to SIGKILL. The blocking wait then reaps it.
  if (!reaped && !lost) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (failed) return std::unexpected(failure);
  // A timed-out run keeps `exited` false and `status` -1, even though `status` now holds the
  // kill's result.
  if (!run.timed_out && WIFEXITED(status)) {
    run.exited = true;
    run.status = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace qvl::sys
