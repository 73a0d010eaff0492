#pragma once

// Shared pieces of the qvl::mcp tests: the built test programs and a raw line-level
// conversation with a server process.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "base/json_reader.h"
#include "line_channel.h"

namespace qvl::mcp {
using sys::ChildProcess;
using sys::ExitStatus;
}  // namespace qvl::mcp

namespace qvl::mcp::testing {

// The test programs are built beside the test binaries; CTest names the folder too.
inline std::string test_program(const std::string& name) {
  const char* dir = std::getenv("QVL_TEST_BIN_DIR");
  if (dir && *dir) return std::string(dir) + "/" + name;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

inline void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

// A server child spoken to line by line, as a client would on the wire.
class RawServer {
 public:
  explicit RawServer(std::vector<std::string> arguments = {}) {
    ignore_sigpipe();
    auto started = ChildProcess::spawn(test_program("qvl-mcp-test-server"), arguments);
    if (!started) throw std::runtime_error("cannot start the test server");
    child_ = started->child;
    to_server_ = started->to_child.release();
    auto channel = LineChannel::open(started->from_child.get(), -1, {kDefaultMaxLineBytes, false});
    if (!channel) throw std::runtime_error("cannot open the channel");
    from_server_fd_ = started->from_child.release();
    from_server_ = std::move(*channel);
  }
  ~RawServer() {
    close_input();
    from_server_.reset();
    ::close(from_server_fd_);
    child_->wait();
  }

  // Writes raw bytes (a line needs its own "\n").
  void write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::write(to_server_, bytes.data() + done, bytes.size() - done);
      if (put < 0) throw std::runtime_error("write to the test server failed");
      done += static_cast<std::size_t>(put);
    }
  }
  void send(const std::string& line) { write(line + "\n"); }

  // The next line, or none at the end of the server's output.
  std::optional<std::string> next_line() {
    auto read = from_server_->read_line();
    if (!read || read->status != LineChannel::Status::kLine) return std::nullopt;
    return read->line;
  }
  core::Json next() {
    auto line = next_line();
    if (!line) throw std::runtime_error("the test server's output ended");
    auto value = core::read_json(*line);
    if (!value) throw std::runtime_error("the test server wrote no JSON: " + *line);
    return *value;
  }

  void close_input() {
    if (to_server_ >= 0) ::close(to_server_);
    to_server_ = -1;
  }
  ExitStatus wait() { return child_->wait(); }

 private:
  std::shared_ptr<ChildProcess> child_;
  int to_server_ = -1;
  int from_server_fd_ = -1;
  std::unique_ptr<LineChannel> from_server_;
};

inline std::string initialize_line(const std::string& version, const std::string& id = "1") {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"initialize","params":{"protocolVersion":")" + version +
         R"(","capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})";
}
inline const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

}  // namespace qvl::mcp::testing
