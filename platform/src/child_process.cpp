/*
 * Starts a child on two new pipes and reaps it on a detached thread. spawn moves every pipe end
 * above 2, starts the program, and hands the thread a shared State. The thread, watch, waits for
 * the exit without reaping, then reaps under the State mutex, stores the status, wakes waiters and
 * runs the queued callbacks. send_signal and on_exit use the same mutex, so each acts either
 * before the reap or after the status is known.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "processor_affinity.h"
#include "spawn_setup.h"

extern char** environ;

namespace qvl::sys {

// The mutex guards `status` and `callbacks`. Only watch sets `status`, and it sets it once.
struct ChildProcess::State {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<ExitStatus> status;
  std::vector<std::function<void()>> callbacks;
};

namespace {

// Keeps our pipe ends away from 0, 1 and 2: dup2 onto the same number would leave
// close-on-exec set and the child would start without that stream.
SysResult<void> lift_above_standard(int& fd) {
  if (fd > 2) return {};
  // F_DUPFD_CLOEXEC takes the lowest free number of at least 3 and keeps close-on-exec on the
  // copy.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return std::unexpected(OsError::last());
  ::close(fd);
  fd = moved;
  return {};
}

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

void watch(pid_t pid, std::shared_ptr<ChildProcess::State> state) {
  // Wait without reaping first, so send_signal can never reach a pid the system
  // has already handed to another process.
  siginfo_t info{};
  // WNOWAIT blocks until the child exits but leaves it a zombie, so its pid cannot be reused yet.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::vector<std::function<void()>> callbacks;
  {
    // The reap happens under the mutex that send_signal holds while it checks the status, so a
    // kill lands only on the still-unreaped zombie.
    std::lock_guard lock(state->mutex);
    int raw = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &raw, 0);
    } while (got < 0 && errno == EINTR);
    ExitStatus status;
    if (got == pid && WIFSIGNALED(raw)) {
      status.signal = WTERMSIG(raw);
    } else if (got == pid) {
      status.code = WEXITSTATUS(raw);
    } else {
      // When waitpid fails (for example, no child left to wait for), code -1 still sets a status,
      // so waiters wake.
      status.code = -1;
    }
    state->status = status;
    // Callbacks are swapped out and run after the lock is released, so a callback can call
    // exit_status or on_exit without deadlocking.
    callbacks.swap(state->callbacks);
    state->ended.notify_all();
  }
  for (auto& callback : callbacks) callback();
}

}  // namespace

std::string describe_exit(const ExitStatus& status) {
  if (status.signal != 0) return "signal " + std::to_string(status.signal);
  return "exit status " + std::to_string(status.code);
}

SysResult<ChildProcess::Started> ChildProcess::spawn(const std::string& program,
                                                     const std::vector<std::string>& arguments, Options options) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(OsError::last());
  if (::pipe2(out, O_CLOEXEC) != 0) {
    auto error = OsError::last();
    close_all({in[0], in[1]});
    return std::unexpected(error);
  }
  // pipe2 can hand back 0, 1 or 2 when those are closed in this process.
  for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) {
    if (auto lifted = lift_above_standard(*fd); !lifted) {
      close_all({in[0], in[1], out[0], out[1]});
      return std::unexpected(lifted.error());
    }
  }
  // From here the UniqueFd owners close the four ends on every early return.
  UniqueFd child_input(in[0]), to_child(in[1]), from_child(out[0]), child_output(out[1]);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  int unarranged = setup.init();
  if (!unarranged) unarranged = setup.dup_onto(child_input.get(), STDIN_FILENO);
  if (!unarranged) unarranged = setup.dup_onto(child_output.get(), STDOUT_FILENO);
  if (!unarranged) unarranged = setup.default_signals();
  if (unarranged) return std::unexpected(OsError::from_errno(unarranged));
  pid_t pid = -1;
  auto start = options.search_path ? &::posix_spawnp : &::posix_spawn;
  int failed;
  {
    ChildProcessorsRestored processors;
    failed = start(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  }
  // Closing the child's ends here lets reads of `from_child` see end of file once the child exits.
  child_input.reset();
  child_output.reset();
  if (failed != 0) return std::unexpected(OsError::from_errno(failed));

  auto state = std::make_shared<State>();
  try {
    // The thread holds its own copy of the shared_ptr, so State outlives the ChildProcess handle.
    std::thread(watch, pid, state).detach();
  } catch (const std::system_error&) {
    // Without a waiter the child would become a zombie: reap it here instead.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(OsError::from_errno(EAGAIN));
  }
  Started started;
  started.child = std::make_shared<ChildProcess>(pid, std::move(state));
  started.to_child = std::move(to_child);
  started.from_child = std::move(from_child);
  return started;
}

std::optional<ExitStatus> ChildProcess::exit_status() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

ExitStatus ChildProcess::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [&] { return state_->status.has_value(); });
  return *state_->status;
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Returns none when `limit` passes before the child is reaped.
  state_->ended.wait_for(lock, limit, [&] { return state_->status.has_value(); });
  return state_->status;
}

bool ChildProcess::send_signal(int signal) const {
  std::lock_guard lock(state_->mutex);
  if (state_->status) return false;
  return ::kill(pid_, signal) == 0;
}

void ChildProcess::on_exit(std::function<void()> callback) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->status) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  // The child has already ended, so the callback runs here on the calling thread, outside the
  // lock.
  callback();
}

}  // namespace qvl::sys
