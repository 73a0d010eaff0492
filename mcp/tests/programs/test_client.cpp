// qvl-mcp-test-client: drives an MCP server program as a child over its standard
// streams with qvl::mcp's client role, for the library's tests and for trying a server
// by hand.
//
//   qvl-mcp-test-client [--deadline-ms N] PROGRAM [ARGUMENT...]
//
// Writes one JSON line per step to standard output: {"initialize": result},
// {"tools/list": result}, {"tools/call": result of echo "hello"}, and, once the session
// is closed and the child has ended, {"exit": "exit status 0"}. A failing step writes
// "Error: " and its description to standard error and ends with status 1.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "client_session.h"
#include "base/json_writer.h"
#include "ignore_sigpipe.h"

namespace {

using qvl::mcp::Json;

int fail(const std::string& text) {
  std::cerr << "Error: " << text << "\n";
  return 1;
}

void show(const std::string& step, const Json& value) {
  std::cout << qvl::core::compact_json(Json{{step, value}}) << "\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  qvl::sys::ignore_sigpipe();
  int at = 1;
  long deadline_ms = 10000;
  if (at + 1 < argc && std::strcmp(argv[at], "--deadline-ms") == 0) {
    deadline_ms = std::stol(argv[at + 1]);
    at += 2;
  }
  if (at >= argc) return fail("usage: qvl-mcp-test-client [--deadline-ms N] PROGRAM [ARGUMENT...]");
  std::string program = argv[at];
  std::vector<std::string> arguments(argv + at + 1, argv + argc);

  qvl::mcp::ClientOptions options;
  options.client_info = Json{{"name", "qvl-mcp-test-client"}, {"version", "1.0.0"}};
  auto session = qvl::mcp::ClientSession::spawn(program, arguments, options);
  if (!session) return fail(session.error().text);
  auto& s = **session;

  auto deadline = qvl::mcp::ClientSession::Clock::now() + std::chrono::milliseconds(deadline_ms);
  auto init = s.initialize(deadline);
  if (!init) return fail(init.error().text);
  show("initialize", init->raw);

  auto tools = s.request("tools/list", std::nullopt);
  if (!tools) return fail(tools.error().text);
  show("tools/list", *tools);

  auto call = s.request("tools/call", Json{{"name", "echo"}, {"arguments", {{"text", "hello"}}}});
  if (!call) return fail(call.error().text);
  show("tools/call", *call);

  auto child = s.child();
  s.cancel();
  show("exit", qvl::sys::describe_exit(child->wait()));
  return 0;
}
