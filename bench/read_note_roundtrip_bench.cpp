// Times read_note of one big note through the real qvl-mcp-server over stdio: the server
// is started as a child, sent tools/call as one line, and timed until the last byte of
// its answer line has arrived (read in large pieces, as a client that keeps up does;
// every answer is parsed once outside the timing to check it). What a client then spends
// on parsing is its own. No desktop program runs, so the call takes the
// local road: grant, locks, recovery scan, the dispatcher, the read, headings and
// revision, the answer written twice over (the value as text, then the JSON-RPC line).
// Notes of 1 to 4 MiB show whether the answer grows with the note and no faster.
//
// usage: qvl-read-note-bench --server BIN [--calls N]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench_measures.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "child_process.h"
#include "vault/access.h"

namespace {

using qvl::core::Json;
namespace fs = std::filesystem;

constexpr double kFourMiBTargetMs = 100;

// Chinese and English text under headings, as notes hold it, with quotes and line ends
// that the answer escapes twice.
std::string note_of(std::size_t bytes) {
  std::string section = "## 章节\n\n";
  for (int i = 0; i < 40; ++i) section += "这是一段中文正文，with some English words and \"quotes\".\n";
  section += "\n";
  std::string text;
  text.reserve(bytes);
  while (text.size() + section.size() <= bytes) text += section;
  text.append(bytes - text.size(), 'x');
  return text;
}

[[noreturn]] void give_up(const std::string& why) {
  fmt::print(stderr, "read_note bench: {}\n", why);
  std::exit(1);
}

// The server's stdio, spoken line by line.
class ServerPipe {
 public:
  explicit ServerPipe(const std::string& program, const fs::path& config) {
    auto started = qvl::sys::ChildProcess::spawn(program, {"--config-dir", config.string()});
    if (!started) give_up("cannot start the server");
    child_ = started->child;
    to_ = started->to_child.release();
    from_ = started->from_child.release();
  }
  ~ServerPipe() {
    ::close(to_);
    ::close(from_);
    child_->wait();
  }

  void send(const Json& message) {
    std::string line = qvl::core::compact_json(message) + "\n";
    for (std::size_t done = 0; done < line.size();) {
      ssize_t put = ::write(to_, line.data() + done, line.size() - done);
      if (put <= 0) give_up("the server stopped reading");
      done += static_cast<std::size_t>(put);
    }
  }

  // The next whole line, without its line end.
  std::string receive() {
    for (;;) {
      if (auto end = pending_.find('\n', scanned_); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = pending_.size();
      std::size_t old = pending_.size();
      ssize_t got = 0;
      pending_.resize_and_overwrite(old + kPiece, [&](char* data, std::size_t) {
        got = ::read(from_, data + old, kPiece);
        return old + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
      });
      if (got <= 0) give_up("the server closed its output");
    }
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::shared_ptr<qvl::sys::ChildProcess> child_;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
  std::size_t scanned_ = 0;
};

// One read_note round trip: milliseconds from the request's first byte sent to the
// answer's last byte received; the answer is checked afterwards.
double time_read(ServerPipe& server, int id) {
  Json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                  {"params", {{"name", "read_note"}, {"arguments", {{"path", "big.md"}}}}}};
  std::string line;
  double ms = qvl::bench::time_ms([&] {
    server.send(request);
    line = server.receive();
  });
  auto answer = qvl::core::read_json(line);
  if (!answer || !answer->contains("result") || (*answer)["result"].value("isError", true)) {
    give_up("read_note failed: " + line.substr(0, 300));
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string server_program;
  int calls = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--server") server_program = argv[i + 1];
    else if (flag == "--calls") calls = std::max(1, std::atoi(argv[i + 1]));
  }
  if (server_program.empty()) {
    fmt::print(stderr, "usage: qvl-read-note-bench --server BIN [--calls N]\n");
    return 2;
  }

  fs::path scratch = fs::temp_directory_path() / fmt::format("qvl-read-note-bench-{}", ::getpid());
  fs::remove_all(scratch);
  fmt::print("\nread_note through qvl-mcp-server over stdio (local road, request sent to answer received), median of {} calls\n\n",
             calls);
  fmt::print("{:<36} {:>11}  {:>11}  {:<11} {}\n", "note", "median", "per MiB", "target", "result");
  for (int mib = 1; mib <= 4; ++mib) {
    fs::path vault = scratch / fmt::format("vault-{}", mib);
    fs::path config = scratch / fmt::format("config-{}", mib);
    fs::create_directories(vault);
    std::ofstream(vault / "big.md", std::ios::binary) << note_of(std::size_t(mib) << 20);
    qvl::core::Access access = qvl::core::default_access();
    access.enabled = true;
    access.vault_path = fs::canonical(vault).string();
    if (auto saved = qvl::core::save_access(config, access); !saved) give_up(saved.error().message);

    int id = 0;
    std::vector<double> times;
    {
      ServerPipe server(server_program, config);
      server.send({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "initialize"},
                   {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                               {"clientInfo", {{"name", "qvl-read-note-bench"}, {"version", "1.0.0"}}}}}});
      (void)server.receive();
      server.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
      for (int i = 0; i < 2; ++i) time_read(server, id++);
      for (int i = 0; i < calls; ++i) times.push_back(time_read(server, id++));
    }
    double median = qvl::bench::median(times);
    std::string target = mib == 4 ? fmt::format("< {:.0f} ms", kFourMiBTargetMs) : "";
    std::string verdict = mib == 4 ? (median < kFourMiBTargetMs ? "PASS" : "MISS") : "";
    fmt::print("{:<36} {:>8.1f} ms  {:>8.1f} ms  {:<11} {}\n", fmt::format("tools/call read_note ({} MiB)", mib),
               median, median / mib, target, verdict);
  }
  fs::remove_all(scratch);
  return 0;
}
