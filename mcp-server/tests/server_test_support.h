#pragma once

// Shared pieces of the tool-server tests: the built programs, fixture install folders,
// a live helper process for leases, and the real server as a child process spoken to
// over its standard streams.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "install/install_records.h"
#include "install_folder.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "process_identity.h"
#include "base/sha256.h"
#include "temp_dir.h"
#include "waiting_child.h"

extern char** environ;

namespace qvl::server::testing {

namespace fs = std::filesystem;
using core::Json;

// Only a guard against a hang: no test expects anything to take this long.
inline constexpr std::chrono::seconds kPatience{60};

// What the library says when the input ends before initialize: the start-up checks
// passed and the service ran.
inline const std::string kServedLine =
    "Error: \"the input closed before the initialize handshake completed\"\n";

// A program built beside the test programs (CTest names the folder).
inline fs::path built_program(const std::string& name) {
  const char* dir = std::getenv("QVL_TEST_BIN_DIR");
  if (dir && *dir) return fs::path(dir) / name;
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

inline std::string read_whole(const fs::path& file) { return qvl::testing::TempDir::read_file(file); }

inline void write_whole(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The SHA-256 of a built program, read and hashed once per test program: the checked
// build of the tool server is large, and every fixture install holds a copy of it.
inline const std::string& built_program_sha256(const std::string& program) {
  static std::mutex mutex;
  static std::map<std::string, std::string> hashes;
  std::lock_guard lock(mutex);
  auto [at, fresh] = hashes.try_emplace(program);
  if (fresh) at->second = core::sha256_hex(read_whole(built_program(program)));
  return at->second;
}

using qvl::testing::bundle_text;

// An install folder with a copy of a built server at `place` (normally the accepted
// version's "mcp/1.4.3/qvl-mcp-server"), the desktop program and the launcher as small
// stand-in files, and "mcp/current.json" naming version 1.4.3 with the copy's hash. No
// pair and no lease until a test writes them.
struct Install : qvl::testing::InstallFolder {
  explicit Install(const std::string& place = "mcp/1.4.3/qvl-mcp-server",
                   const std::string& program = "qvl-mcp-server")
      : InstallFolder("launcher", false, place) {
    fs::copy_file(built_program(program), server, fs::copy_options::overwrite_existing);
    fs::permissions(server, fs::perms::owner_all);
    bundle.serverSha256 = built_program_sha256(program);
    write_current(bundle);
  }

  // Writes the lease whole (through a rename), so a server never reads half of it.
  void write_lease(const std::string& text, const fs::path& folder = {}) const {
    fs::path target = (folder.empty() ? dir.path() : folder) / ".qvl-update.json";
    fs::path temporary = target;
    temporary += ".test-tmp";
    write_whole(temporary, text);
    fs::rename(temporary, target);
  }
};

// A process that runs until the test ends it (cat on a pipe), to be named as a lease owner.
class LiveHelper {
 public:
  LiveHelper() {
    auto identity = sys::process_identity(child_.pid());
    if (!identity || !identity->running) throw std::runtime_error("cannot inspect the helper");
    started_ = identity->started;
  }

  // A lease this process holds now.
  std::string live_lease() const { return lease(started_); }
  // A lease naming this process with another start time: an installer whose id was
  // given to this process since, so no update.
  std::string stale_lease() const { return lease(started_ + 1); }

 private:
  std::string lease(std::uint64_t started) const {
    return R"({"owner":)" + std::to_string(child_.pid()) + R"(,"started":)" + std::to_string(started) + "}";
  }
  qvl::testing::WaitingChild child_;
  std::uint64_t started_ = 0;
};

struct Finished {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct ProcessOptions {
  bool stdout_reader_gone = false;  // standard output's reader closed before the start
};

// A server child with its three standard streams as pipes; both output streams are read
// all the time, so the child never blocks on them.
class ServerProcess {
 public:
  ServerProcess(const fs::path& program, const std::vector<std::string>& arguments,
                ProcessOptions options = {}) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string path = program.string();
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{path.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (options.stdout_reader_gone) {
      ::close(out[0]);
      out[0] = -1;
    }
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn " + path);
    input_ = in[1];
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    reader_ = std::thread([this, o = out[0], e = err[0]] { read_streams(o, e); });
  }
  ~ServerProcess() {
    close_input();
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    leave_output();
    if (reader_.joinable()) reader_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void send(const std::string& line) {
    std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (put < 0) throw std::runtime_error("writing to the server failed");
      done += static_cast<std::size_t>(put);
    }
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Closes the test's end of the server's standard output, as a client that has left
  // does; what was read so far stays.
  void leave_output() {
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  }

  // The next whole line of standard output; none when the output ended first.
  std::optional<std::string> next_line() {
    std::unique_lock lock(mutex_);
    wait(lock, [&] { return out_.find('\n', taken_) != std::string::npos || out_done_; });
    auto end = out_.find('\n', taken_);
    if (end == std::string::npos) return std::nullopt;
    std::string line = out_.substr(taken_, end - taken_);
    taken_ = end + 1;
    return line;
  }
  Json next_json() {
    auto line = next_line();
    if (!line) throw std::runtime_error("the server's output ended");
    auto value = core::read_json(*line);
    if (!value) throw std::runtime_error("the server wrote no JSON: " + *line);
    return *value;
  }
  // Sends a request and reads the next line, its answer.
  Json request(const std::string& line) {
    send(line);
    return next_json();
  }

  // Waits until standard error holds `needle`.
  void wait_stderr(const std::string& needle) {
    std::unique_lock lock(mutex_);
    wait(lock, [&] { return err_.find(needle) != std::string::npos || err_done_; });
    if (err_.find(needle) == std::string::npos) {
      throw std::runtime_error("standard error ended without " + needle + ": " + err_);
    }
  }
  std::string err_so_far() {
    std::lock_guard lock(mutex_);
    return err_;
  }

  // Waits for the end of both output streams and of the process. `out` holds what was
  // not taken as lines yet.
  Finished finish() {
    {
      std::unique_lock lock(mutex_);
      wait(lock, [&] { return out_done_ && err_done_; });
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    std::lock_guard lock(mutex_);
    return Finished{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out_.substr(taken_), err_};
  }

 private:
  template <class Ready>
  void wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (!changed_.wait_for(lock, kPatience, ready)) throw std::runtime_error("the server hangs");
  }

  void read_streams(int out, int err) {
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (out < 0) out_done_ = true;
    }
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents != 0) {
        char byte;
        (void)!::read(fds[2].fd, &byte, 1);
        fds[2].fd = -1;
        if (fds[0].fd >= 0) ::close(fds[0].fd);
        fds[0].fd = -1;
        std::lock_guard lock(mutex_);
        out_done_ = true;
        changed_.notify_all();
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[65536];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(mutex_);
        if (n > 0) {
          (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          (i == 0 ? out_done_ : err_done_) = true;
        }
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    out_done_ = err_done_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int wake_[2] = {-1, -1};  // tells the reader to close the output's end
  bool reaped_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_, err_;
  std::size_t taken_ = 0;
  bool out_done_ = false, err_done_ = false;
};

// Runs `program` to its end with standard input empty.
inline Finished run_program(const fs::path& program, const std::vector<std::string>& arguments,
                            ProcessOptions options = {}) {
  ServerProcess process(program, arguments, options);
  process.close_input();
  return process.finish();
}

inline std::string initialize_line(const std::string& version = "2025-11-25") {
  return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + version +
         R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
}
inline const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

inline std::string call_line(int id, const std::string& name, const Json& arguments = Json::object()) {
  Json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                  {"params", {{"name", name}, {"arguments", arguments}}}};
  return request.dump();
}

// The structured content of a tool error, {"code", "message"}.
inline Json tool_error(const Json& answer) {
  const Json& result = answer.at("result");
  if (result.value("isError", false) != true) throw std::runtime_error("not a tool error: " + answer.dump());
  return result.at("structuredContent").at("error");
}

}  // namespace qvl::server::testing
