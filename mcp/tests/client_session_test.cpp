// The client role driving real server children: the test server program, programs that
// never answer or end early, and a server of this library in the same process.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "client_session.h"
#include "base/json_reader.h"
#include "mcp_test_support.h"
#include "server.h"

namespace qvl::mcp {
namespace {

using core::Json;
using Clock = ClientSession::Clock;
using testing::test_program;

auto soon() { return Clock::now() + std::chrono::seconds(30); }

// No zombie: the waiter reaped the child, so the pid is no child of ours any more.
void expect_reaped(const ChildProcess& child) {
  child.wait();
  EXPECT_EQ(::waitpid(child.pid(), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

std::unique_ptr<ClientSession> start_test_server(std::vector<std::string> arguments = {}) {
  testing::ignore_sigpipe();
  auto session = ClientSession::spawn(test_program("qvl-mcp-test-server"), arguments);
  if (!session) throw std::runtime_error(session.error().text);
  return std::move(*session);
}

TEST(ClientSession, HandshakeListAndCall) {
  auto session = start_test_server();
  auto init = session->initialize(soon());
  ASSERT_TRUE(init) << init.error().text;
  EXPECT_EQ(init->protocol_version, "2025-11-25");
  EXPECT_EQ(init->server_info["name"], "qvl-mcp-test-server");
  EXPECT_EQ(init->capabilities, (Json{{"tools", Json::object()}}));
  EXPECT_EQ(init->instructions, "Echo server for tests.");

  auto tools = session->request("tools/list", std::nullopt);
  ASSERT_TRUE(tools) << tools.error().text;
  EXPECT_EQ((*tools)["tools"][0]["name"], "echo");

  // Params pass through as given, members the library does not know included.
  auto call = session->request("tools/call", Json{{"name", "echo"}, {"arguments", {{"text", "你好"}}}, {"extra", 1}});
  ASSERT_TRUE(call) << call.error().text;
  EXPECT_EQ((*call)["structuredContent"]["text"], "你好");
  // Far more than the pipe to the child holds: written as its room frees up, whole.
  std::string big(std::size_t{8} << 20, 'q');
  auto whole = session->request("tools/call", Json{{"name", "echo"}, {"arguments", {{"summary", true}, {"text", big}}}});
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ((*whole)["structuredContent"]["length"], big.size());

  auto unknown = session->request("qvl/nope", Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ClientFailure::Kind::kRpcError);
  EXPECT_EQ(unknown.error().error->code, kMethodNotFound);

  auto child = session->child();
  session->cancel();
  EXPECT_TRUE(session->closed());
  // Cancelling closed the child's input; the server ends by itself with status 0.
  EXPECT_EQ(child->wait(), (ExitStatus{0, 0}));
  expect_reaped(*child);
}

TEST(ClientSession, HandshakeDeadlinePasses) {
  auto session = start_test_server({"--silent"});
  auto init = session->initialize(Clock::now() + std::chrono::milliseconds(200));
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().kind, ClientFailure::Kind::kTimedOut);
  auto child = session->child();
  session.reset();
  expect_reaped(*child);
}

TEST(ClientSession, ChildThatEndsAtOnceIsClosed) {
  testing::ignore_sigpipe();
  auto session = ClientSession::spawn("/bin/true", {});
  ASSERT_TRUE(session);
  auto init = (*session)->initialize(soon());
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().kind, ClientFailure::Kind::kClosed);
  EXPECT_TRUE((*session)->closed());
  expect_reaped(*(*session)->child());
}

TEST(ClientSession, ProgramThatCannotStart) {
  auto session = ClientSession::spawn("/nonexistent/qvl-mcp-server", {"--config-dir", "x"});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, ClientFailure::Kind::kStartFailed);
  EXPECT_NE(session.error().text.find("No such file or directory (os error 2)"), std::string::npos);
}

TEST(ClientSession, ChildKilledDuringARequest) {
  auto session = start_test_server();
  ASSERT_TRUE(session->initialize(soon()));
  auto pending = std::async(std::launch::async, [&] {
    return session->request("tools/call", Json{{"name", "echo"}, {"arguments", {{"text", "x"}, {"wait", true}}}});
  });
  auto child = session->child();
  ASSERT_TRUE(child->send_signal(SIGKILL));
  auto outcome = pending.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ClientFailure::Kind::kClosed);
  EXPECT_TRUE(session->closed());
  EXPECT_EQ(child->wait(), (ExitStatus{0, SIGKILL}));
  EXPECT_FALSE(child->send_signal(SIGKILL));
  expect_reaped(*child);
  auto later = session->request("tools/list", std::nullopt);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, ClientFailure::Kind::kClosed);
}

TEST(ClientSession, ChildExitIsSeenWhileADescendantHoldsThePipe) {
  testing::ignore_sigpipe();
  // The shell answers initialize and exits with status 3, leaving a background job that
  // keeps the output pipe open: the end of the child alone closes the session.
  auto session = ClientSession::spawn(
      "/bin/sh", {"-c",
                  "read line; "
                  R"(printf '%s\n' '{"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-06-18","capabilities":{}}}'; )"
                  // The shell points a background job's standard input at /dev/null, so the
                  // pipe is kept on descriptor 3 before the job starts.
                  "read initialized; exec 3<&0; { cat <&3 >/dev/null; echo done; } & exit 3"});
  ASSERT_TRUE(session);
  auto init = (*session)->initialize(soon());
  ASSERT_TRUE(init) << init.error().text;
  EXPECT_TRUE(init->server_info.is_null());
  EXPECT_EQ((*session)->child()->wait(), (ExitStatus{3, 0}));
  auto call = (*session)->request("tools/list", std::nullopt);
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error().kind, ClientFailure::Kind::kClosed);
  EXPECT_NE(call.error().text.find("exit status 3"), std::string::npos) << call.error().text;
  // Cancelling closes the job's input, so it ends too.
  (*session)->cancel();
}

TEST(ClientSession, RefusesAnswersThatAreNoInitializeResult) {
  for (const std::string answer : {R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2026-07-28","capabilities":{}}})",
                                   R"({"jsonrpc":"2.0","id":0,"result":{"capabilities":{}}})",
                                   R"({"jsonrpc":"2.0","id":0,"error":{"code":-32602,"message":"no"}})"}) {
    auto session = ClientSession::spawn("/bin/sh", {"-c", "read line; printf '%s\\n' '" + answer + "'; cat >/dev/null"});
    ASSERT_TRUE(session);
    auto init = (*session)->initialize(soon());
    ASSERT_FALSE(init) << answer;
    EXPECT_NE(init.error().kind, ClientFailure::Kind::kClosed) << answer;
  }
}

// A server of this library in this process, so the test sees what reaches its handler.
class RecordingHandler : public Handler {
 public:
  ServerInfo server_info() override { return {}; }
  Reply handle_request(const RequestContext& request) override {
    if (request.method == "test/wait-stop") {
      std::promise<void> stop_seen;
      std::stop_callback on_stop(request.stop, [&] { stop_seen.set_value(); });
      stop_seen.get_future().wait();
      stopped.set_value();
      return Json::object();
    }
    return Json{{"params", request.params.value_or(Json(nullptr))}};
  }
  std::promise<void> stopped;
};

TEST(ClientSession, CancellationAndDeadlinesReachTheServer) {
  testing::ignore_sigpipe();
  int to_server[2], from_server[2];
  ASSERT_EQ(::pipe2(to_server, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_server, O_CLOEXEC), 0);
  auto handler = std::make_shared<RecordingHandler>();
  ServerOptions options;
  options.own_descriptors = true;
  auto server = Server::start(to_server[0], from_server[1], handler, options);
  ASSERT_TRUE(server);
  auto session = ClientSession::open(from_server[0], to_server[1]);
  ASSERT_TRUE(session);
  auto& s = **session;
  ASSERT_TRUE(s.initialize(soon()));
  ASSERT_TRUE((*server)->handshake());

  auto echoed = s.request("test/echo", Json{{"a", Json::array({1, "2"})}});
  ASSERT_TRUE(echoed);
  EXPECT_EQ((*echoed)["params"], (Json{{"a", Json::array({1, "2"})}}));

  std::stop_source stop;
  auto stopped = handler->stopped.get_future();
  auto pending = std::async(std::launch::async, [&] { return s.request("test/wait-stop", std::nullopt, stop.get_token()); });
  stop.request_stop();
  auto outcome = pending.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ClientFailure::Kind::kCancelled);

  auto late = s.request("test/echo", std::nullopt, {}, Clock::now());
  // Either the answer was already there or the deadline passed first; never anything else.
  if (!late) {
    EXPECT_EQ(late.error().kind, ClientFailure::Kind::kTimedOut);
  }
  auto after = s.request("test/echo", std::nullopt);
  EXPECT_TRUE(after);
  s.cancel();
  EXPECT_EQ((*server)->wait(), EndReason::kInputClosed);
  // The cancellation notice reached the handler only if the request had started there;
  // once the service has ended every running request has been told in any case.
  stopped.wait();
}

TEST(TestClientProgram, DrivesTheTestServer) {
  testing::ignore_sigpipe();
  auto started = ChildProcess::spawn(test_program("qvl-mcp-test-client"), {test_program("qvl-mcp-test-server")});
  ASSERT_TRUE(started);
  started->to_child.reset();
  auto channel = LineChannel::open(started->from_child.release(), -1, {kDefaultMaxLineBytes, true});
  ASSERT_TRUE(channel);
  std::vector<std::string> steps;
  while (true) {
    auto read = (*channel)->read_line();
    if (!read || read->status != LineChannel::Status::kLine) break;
    auto value = core::read_json(read->line);
    ASSERT_TRUE(value) << read->line;
    steps.push_back(value->begin().key());
    if (steps.back() == "tools/call") {
      EXPECT_EQ((*value)["tools/call"]["content"][0]["text"], "hello");
    }
    if (steps.back() == "exit") {
      EXPECT_EQ((*value)["exit"], "exit status 0");
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"initialize", "tools/list", "tools/call", "exit"}));
  EXPECT_EQ(started->child->wait(), (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace qvl::mcp
