// qvl-mcp-server-held-call: qvl-mcp-server with one more tool in front of its own
// request handling, for the tests that need a tool call surely in flight.
//
//   hold {release, heedStop}
//                    admitted through the update gate like every tool call, then writes
//                    "hold: running" to standard error and answers "released" once the
//                    file `release` exists (or gives up when the call is cancelled, unless
//                    `heedStop` is false), hashing all the while
//
// Every other request goes to the server's own handling, so a refused call, the tool
// list and the identity are the real ones.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ignore_sigpipe.h"
#include "request_handler.h"
#include "server_entry.h"
#include "base/sha256.h"
#include "tool_call_admission.h"

namespace {

using qvl::mcp::Json;

void say(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool is_hold(const qvl::mcp::RequestContext& request) {
  if (request.method != "tools/call" || !request.params) return false;
  auto name = request.params->find("name");
  return name != request.params->end() && *name == "hold";
}

qvl::mcp::Reply hold_or_handle(const qvl::server::ToolServerState& server,
                               const qvl::mcp::RequestContext& request) {
  if (!is_hold(request)) return qvl::server::handle_request(server, request);
  auto slot = qvl::server::admit_tool_call(server);
  if (!slot) return qvl::server::handle_request(server, request);

  Json arguments = request.params->value("arguments", Json::object());
  std::filesystem::path release =
      arguments.is_object() ? arguments.value("release", std::string()) : std::string();
  say("hold: running");
  std::error_code ignored;
  bool heed_stop = !arguments.is_object() || arguments.value("heedStop", true);
  while (!std::filesystem::exists(release, ignored)) {
    if (heed_stop && request.stop.stop_requested()) return Json::object();
    // Busy with the crypto library meanwhile, as a real tool is (revisions, hashes): a
    // process that ended through the ordinary exit clean-up would tear it down under
    // this call.
    (void)qvl::core::sha256_hex("hold");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", "released"}}})}};
}

}  // namespace

int main(int argc, char** argv) {
  qvl::sys::ignore_sigpipe();
  std::vector<std::string> arguments(argv, argv + argc);
  return qvl::server::server_main(arguments, hold_or_handle);
}
