// qvl-mcp-launcher-fake-child: a stand-in for qvl-mcp-server in the launcher's tests,
// started by the launcher as "<program> --config-dir <dir>". What it does is read from
// files in that folder, so a test steers it without touching the launcher:
//
//   mode       "silent": reads its input to the end and never answers (no handshake);
//              "exit-after-call": ends right after answering its first "echo" call;
//              anything else, or no file: serves
//   vault      what get_status reports as "vault"; no file: get_status is a tool error
//   bare       present: the initialize answer has no serverInfo and no instructions
//   log        written here: "start <pid> <program>", "call <pid> <tool>", and for the
//              tools "slow" and "wait" "enter"/"leave" and "waiting"/"cancelled" lines
//
// Tools: get_status, echo (its arguments back as structured content), slow (a short
// stay, to show whether calls overlap), wait (answers only when cancelled).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/json_writer.h"
#include "server.h"
#include "ignore_sigpipe.h"

namespace {

using qvl::mcp::Json;

std::string config_dir;

std::string read_file(const std::string& name) {
  std::ifstream in(config_dir + "/" + name, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
bool has_file(const std::string& name) { return ::access((config_dir + "/" + name).c_str(), F_OK) == 0; }

void log_line(const std::string& line) {
  int fd = ::open((config_dir + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  [[maybe_unused]] auto ignored = ::write(fd, text.data(), text.size());
  ::close(fd);
}

Json text_result(const Json& value, bool is_error = false) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", qvl::core::compact_json(value)}}})},
              {"structuredContent", value},
              {"isError", is_error}};
}

class FakeToolServer : public qvl::mcp::Handler {
 public:
  qvl::mcp::ServerInfo server_info() override {
    qvl::mcp::ServerInfo info;
    info.capabilities = Json{{"tools", Json{{"listChanged", false}}}};
    if (!has_file("bare")) {
      info.implementation = Json{{"name", "qvl-notes"}, {"version", "9.9.9-fake"}, {"title", "fake"}};
      info.instructions = "fake instructions";
    }
    return info;
  }

  qvl::mcp::Reply handle_request(const qvl::mcp::RequestContext& request) override {
    if (request.method == "tools/list") {
      Json list = {{"tools", Json::array({Json{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}})}};
      if (request.params && request.params->contains("cursor")) list["nextCursor"] = (*request.params)["cursor"];
      return list;
    }
    if (request.method != "tools/call") return default_reply(request);
    std::string name = request.params->at("name").get<std::string>();
    log_line("call " + std::to_string(::getpid()) + " " + name);
    Json arguments = request.params->value("arguments", Json::object());
    if (name == "get_status") {
      if (!has_file("vault")) return text_result(Json{{"error", {{"code", "ACCESS_DENIED"}, {"message", "no"}}}}, true);
      return text_result(Json{{"vault", read_file("vault")}, {"mcpVersion", "9.9.9"}});
    }
    if (name == "echo") {
      if (read_file("mode") == "exit-after-call") exit_after_answer_ = true;
      return text_result(Json{{"arguments", arguments}});
    }
    if (name == "slow") {
      int inside = ++inside_;
      log_line(inside == 1 ? "enter" : "overlap");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      --inside_;
      log_line("leave");
      return text_result(Json::object());
    }
    if (name == "wait") {
      log_line("waiting");
      std::mutex mutex;
      std::condition_variable stopped;
      // Written on the thread that reads the cancellation, before any later input (the
      // end of it) can end the process.
      std::stop_callback wake(request.stop, [&] {
        log_line("cancelled");
        std::lock_guard lock(mutex);
        stopped.notify_all();
      });
      std::unique_lock lock(mutex);
      stopped.wait(lock, [&] { return request.stop.stop_requested(); });
      return Json::object();
    }
    return text_result(Json{{"error", {{"code", "UNKNOWN_TOOL"}, {"message", "不支持的工具"}}}}, true);
  }

  std::atomic<bool> exit_after_answer_{false};

 private:
  std::atomic<int> inside_{0};
};

}  // namespace

int main(int argc, char** argv) {
  qvl::sys::ignore_sigpipe();
  if (argc != 3 || std::strcmp(argv[1], "--config-dir") != 0) return 2;
  config_dir = argv[2];
  log_line("start " + std::to_string(::getpid()) + " " + argv[0]);
  if (read_file("mode") == "silent") {
    char buffer[4096];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
  }
  auto handler = std::make_shared<FakeToolServer>();
  auto server = qvl::mcp::Server::start(STDIN_FILENO, STDOUT_FILENO, handler);
  if (!server) return 1;
  if (!(*server)->handshake()) return 1;
  // The answer is written before the flag is looked at again, so it reaches the launcher.
  std::thread([handler] {
    while (!handler->exit_after_answer_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::_exit(0);
  }).detach();
  (void)(*server)->wait();
  return 0;
}
