// Times read_note of one big note through the real qvl-mcp-server over stdio, the way an
// AI client makes the call: our own MCP client starts the server, sends tools/call and
// reads the whole answer line, parsed. No desktop program runs, so the call takes the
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
#include "client_session.h"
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

double time_read(qvl::mcp::ClientSession& client) {
  Json params = {{"name", "read_note"}, {"arguments", {{"path", "big.md"}}}};
  std::optional<Json> answer;
  double ms = qvl::bench::time_ms([&] {
    auto reply = client.request("tools/call", params);
    if (!reply) give_up("tools/call failed: " + reply.error().text);
    answer = std::move(*reply);
  });
  if (!answer->is_object() || answer->value("isError", true)) give_up("read_note failed: " + answer->dump().substr(0, 300));
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string server;
  int calls = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--server") server = argv[i + 1];
    else if (flag == "--calls") calls = std::max(1, std::atoi(argv[i + 1]));
  }
  if (server.empty()) {
    fmt::print(stderr, "usage: qvl-read-note-bench --server BIN [--calls N]\n");
    return 2;
  }

  fs::path scratch = fs::temp_directory_path() / fmt::format("qvl-read-note-bench-{}", ::getpid());
  fs::remove_all(scratch);
  fmt::print("\nread_note through qvl-mcp-server over stdio (our MCP client, local road), median of {} calls\n\n",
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

    auto client = qvl::mcp::ClientSession::spawn(server, {"--config-dir", config.string()});
    if (!client) give_up("cannot start the server: " + client.error().text);
    auto ready = (*client)->initialize(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    if (!ready) give_up("initialize failed: " + ready.error().text);

    for (int i = 0; i < 2; ++i) time_read(**client);
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) times.push_back(time_read(**client));
    double median = qvl::bench::median(times);
    std::string target = mib == 4 ? fmt::format("< {:.0f} ms", kFourMiBTargetMs) : "";
    std::string verdict = mib == 4 ? (median < kFourMiBTargetMs ? "PASS" : "MISS") : "";
    fmt::print("{:<36} {:>8.1f} ms  {:>8.1f} ms  {:<11} {}\n", fmt::format("tools/call read_note ({} MiB)", mib),
               median, median / mib, target, verdict);
    (*client)->cancel();
  }
  fs::remove_all(scratch);
  return 0;
}
