// qvl-mcp-test-server: an MCP server over standard input and output with one tool,
// "echo", built on qvl::mcp for the library's tests.
//
//   echo {text}                the text back, and {"text": text} as structured content
//   echo {text, summary: true} only the text's length and SHA-256 (for huge texts)
//   echo {text, wait: true}    writes "echo: waiting" to standard error and answers
//                              only when cancelled (then writes "echo: cancelled");
//                              lets a test cancel a call that is surely running
//
// --silent reads its input and never answers, for clients' handshake deadlines.
// Ends with status 0 when the input closes after the handshake, 1 with an "Error: "
// line when the handshake or the service fails.

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/json_writer.h"
#include "server.h"
#include "base/sha256.h"
#include "ignore_sigpipe.h"

namespace {

using qvl::mcp::Json;

void say(const std::string& line) {
  std::string text = line + "\n";
  [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

class EchoServer : public qvl::mcp::Handler {
 public:
  qvl::mcp::ServerInfo server_info() override {
    qvl::mcp::ServerInfo info;
    info.implementation = Json{{"name", "qvl-mcp-test-server"}, {"version", "1.0.0"}};
    info.instructions = "Echo server for tests.";
    return info;
  }

  qvl::mcp::Reply handle_request(const qvl::mcp::RequestContext& request) override {
    if (request.method == "tools/list") {
      Json schema = {{"type", "object"},
                     {"properties",
                      {{"text", {{"type", "string"}}}, {"summary", {{"type", "boolean"}}}, {"wait", {{"type", "boolean"}}}}},
                     {"required", Json::array({"text"})}};
      return Json{{"tools", Json::array({Json{{"name", "echo"},
                                              {"description", "Answers the text it is given."},
                                              {"inputSchema", schema}}})}};
    }
    if (request.method == "tools/call") return call(request);
    return default_reply(request);
  }

 private:
  qvl::mcp::Reply call(const qvl::mcp::RequestContext& request) {
    const Json& params = *request.params;
    std::string name = params.at("name").get<std::string>();
    if (name != "echo") return qvl::mcp::rpc_failure(qvl::mcp::kInvalidParams, "Unknown tool: " + name);
    Json arguments = params.value("arguments", Json::object());
    if (arguments.is_null()) arguments = Json::object();
    auto text = arguments.find("text");
    if (text == arguments.end() || !text->is_string()) {
      return Json{{"content", Json::array({Json{{"type", "text"}, {"text", "text must be a string"}}})},
                  {"isError", true}};
    }
    if (arguments.value("wait", false) == true) {
      say("echo: waiting");
      std::mutex mutex;
      std::condition_variable stopped;
      std::stop_callback wake(request.stop, [&] {
        std::lock_guard lock(mutex);
        stopped.notify_all();
      });
      std::unique_lock lock(mutex);
      stopped.wait(lock, [&] { return request.stop.stop_requested(); });
      say("echo: cancelled");
      return Json::object();
    }
    const auto& value = text->get_ref<const std::string&>();
    Json structured = {{"text", value}};
    if (arguments.value("summary", false) == true) {
      structured = Json{{"length", value.size()}, {"sha256", qvl::core::sha256_hex(value)}};
    }
    std::string shown = structured.contains("text") ? value : qvl::core::compact_json(structured);
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", shown}}})},
                {"structuredContent", structured}};
  }
};

}  // namespace

int main(int argc, char** argv) {
  qvl::sys::ignore_sigpipe();
  if (argc > 1 && std::strcmp(argv[1], "--silent") == 0) {
    char buffer[65536];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
  }
  auto server = qvl::mcp::Server::start(STDIN_FILENO, STDOUT_FILENO, std::make_shared<EchoServer>());
  if (!server) {
    say("Error: " + server.error());
    return 1;
  }
  if (auto handshake = (*server)->handshake(); !handshake) {
    say("Error: " + handshake.error());
    return 1;
  }
  auto end = (*server)->wait();
  if (!end) {
    say("Error: " + end.error());
    return 1;
  }
  // Request tasks still running are abandoned, as a real server does at its end.
  return 0;
}
