// The server role's lifecycle in this process, over real pipes: the handshake, the
// end and its reasons, cancellation, concurrent requests and whole answer lines.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "mcp_test_support.h"
#include "server.h"

namespace qvl::mcp {
namespace {

using core::Json;
using testing::initialize_line;
using testing::kInitialized;

// Gives each test a controllable point: a request that blocks on a latch, one that releases it,
// one that waits for its stop, one that throws, one that returns a non-object, and one with a
// large answer.
class TestHandler : public Handler {
 public:
  ServerInfo server_info() override {
    ServerInfo info;
    info.implementation = Json{{"name", "in-process"}, {"version", "0"}};
    return info;
  }

  Reply handle_request(const RequestContext& request) override {
    const std::string& m = request.method;
    if (m == "test/block") {
      // call_once keeps a repeated test/block from setting the promise twice, which would throw
      // future_error.
      std::call_once(block_entered_once_, [this] { block_entered_.set_value(); });
      // Ignores request.stop. Only release() or a test/release request counts the latch down,
      // which the join-workers test relies on to leave a worker behind.
      released_.wait();
      return Json{{"released", true}};
    }
    if (m == "test/release") {
      released_.count_down();
      return Json::object();
    }
    if (m == "test/wait-stop") {
      // Signals that the request is running in a worker. The promise can be set only once, so each
      // handler serves a single test/wait-stop.
      started_.set_value();
      std::promise<void> stop_seen;
      // A stop_callback runs at once if the stop was already requested, so the wait below cannot
      // miss an earlier stop.
      std::stop_callback on_stop(request.stop, [&] { stop_seen.set_value(); });
      stop_seen.get_future().wait();
      stopped_.set_value();
      return Json{{"late", true}};
    }
    // Both this throw and the array result below come back as kInternalError answers.
    if (m == "test/throw") throw std::runtime_error("boom");
    if (m == "test/array") return Json::array();
    if (m == "test/big") {
      // The 200000-byte blob is larger than a default Linux pipe buffer, so the concurrent answers
      // in ConcurrentAnswersAreWholeLines are written in several pieces each.
      std::string fill = request.params->at("fill").get<std::string>();
      return Json{{"blob", std::string(200000, fill[0])}};
    }
    return default_reply(request);
  }

  void release() { released_.count_down(); }
  // Each getter can be called only once per handler, since a second get_future on the same promise
  // throws.
  std::future<void> started() { return started_.get_future(); }
  std::future<void> block_entered() { return block_entered_.get_future(); }
  std::future<void> stopped() { return stopped_.get_future(); }

 private:
  // With a count of one, a single count_down from either release() or test/release frees every
  // blocked test/block.
  std::latch released_{1};
  std::promise<void> started_;
  std::once_flag block_entered_once_;
  std::promise<void> block_entered_;
  std::promise<void> stopped_;
};

// A server over two pipes, with the client's ends in the test's hands.
class Pipes {
 public:
  // Options are taken by value so own_descriptors can be forced on. The server is handed its two
  // pipe ends, and the test keeps the input's write end and the output's read end.
  explicit Pipes(ServerOptions options = {}) {
    testing::ignore_sigpipe();
    int to_server[2], from_server[2];
    // O_CLOEXEC keeps these ends from being inherited by any child processes started meanwhile.
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    to_server_ = to_server[1];
    from_server_fd_ = from_server[0];
    options.own_descriptors = true;
    handler = std::make_shared<TestHandler>();
    auto started = Server::start(to_server[0], from_server[1], handler, options);
    if (!started) throw std::runtime_error(started.error());
    server = std::move(*started);
    // from_server_fd_ is kept so the descriptor can be closed after the channel is dropped, both
    // in the destructor and in close_output_reader.
    reader_ = std::move(*LineChannel::open(from_server_fd_, -1, {}));
  }
  // Closes the input before dropping the server, and drops the channel before closing its
  // descriptor.
  ~Pipes() {
    close_input();
    server.reset();
    reader_.reset();
    if (from_server_fd_ >= 0) ::close(from_server_fd_);
  }

  void send(const std::string& line) {
    std::string bytes = line + "\n";
    // Lines here are small enough to go out in one write; a short write fails the test.
    ASSERT_EQ(::write(to_server_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Json next() {
    auto read = reader_->read_line();
    // End of output, or any status other than a full line, throws, so a test that expects an
    // answer fails loudly.
    if (!read || read->status != LineChannel::Status::kLine) throw std::runtime_error("no answer");
    return *core::read_json(read->line);
  }
  void close_input() {
    if (to_server_ >= 0) ::close(to_server_);
    to_server_ = -1;
  }
  // After this, the server's next write hits a closed pipe. With SIGPIPE ignored, that shows up as
  // a write error, which BrokenOutputFailsTheService checks.
  void close_output_reader() {
    reader_.reset();
    ::close(from_server_fd_);
    from_server_fd_ = -1;
  }
  // The full stateful handshake: initialize, read its answer, then notifications/initialized.
  // handshake() must succeed only after the last step.
  void handshake() {
    send(initialize_line("2025-11-25"));
    next();
    send(kInitialized);
    ASSERT_TRUE(server->handshake());
  }

  std::shared_ptr<TestHandler> handler;
  std::unique_ptr<Server> server;

 private:
  int to_server_ = -1;
  int from_server_fd_ = -1;
  std::unique_ptr<LineChannel> reader_;
};

// Builds one compact JSON-RPC request line; params default to an empty object, so every request
// carries params.
std::string request(const Json& id, const std::string& method, const Json& params = Json::object()) {
  return core::compact_json(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

TEST(ServerLifecycle, HandshakeCompletesWithTheInitializedNotice) {
  Pipes p;
  // A zero-length handshake_for yields nullopt while the handshake is still open, both before
  // initialize and after its answer but before the initialized notice.
  EXPECT_EQ(p.server->handshake_for(std::chrono::milliseconds(0)), std::nullopt);
  p.send(initialize_line("2025-11-25"));
  EXPECT_EQ(p.next()["result"]["serverInfo"]["name"], "in-process");
  EXPECT_EQ(p.server->handshake_for(std::chrono::milliseconds(0)), std::nullopt);
  p.send(kInitialized);
  EXPECT_TRUE(p.server->handshake());
  p.close_input();
  EXPECT_EQ(p.server->wait(), EndReason::kInputClosed);
}

// A request with a protocol-version `_meta` completes the handshake on its own. The handler's
// default reply gives kMethodNotFound, yet handshake() still succeeds.
TEST(ServerLifecycle, HandshakeCompletesWithAStatelessRequest) {
  Pipes p;
  p.send(request(1, "tools/list",
                 Json{{"_meta", {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                                 {"io.modelcontextprotocol/clientCapabilities", Json::object()}}}}));
  EXPECT_EQ(p.next()["error"]["code"], kMethodNotFound);
  EXPECT_TRUE(p.server->handshake());
}

// A ping before initialize is answered, but the input's end then fails the handshake with the
// fixed message below.
TEST(ServerLifecycle, HandshakeFailsWhenTheInputEnds) {
  Pipes p;
  p.send(request(1, "ping"));
  p.next();
  p.close_input();
  auto handshake = p.server->handshake();
  ASSERT_FALSE(handshake);
  EXPECT_EQ(handshake.error(), "the input closed before the initialize handshake completed");
  EXPECT_EQ(p.server->wait(), EndReason::kInputClosed);
}

TEST(ServerLifecycle, CancelHandleEndsTheServiceWhileTheInputStaysOpen) {
  {
    Pipes p;
    // Cancelling before any input fails the pending handshake and ends the service with
    // kCancelled, though the pipe stays open.
    p.server->cancel_handle().cancel();
    auto handshake = p.server->handshake();
    ASSERT_FALSE(handshake);
    EXPECT_NE(handshake.error().find("cancelled"), std::string::npos);
    EXPECT_EQ(p.server->wait(), EndReason::kCancelled);
  }
  {
    Pipes p;
    p.handshake();
    auto started = p.handler->started();
    auto stopped = p.handler->stopped();
    p.send(request(7, "test/wait-stop"));
    // Waiting for started ensures the request is in a worker when the cancel arrives, so reaching
    // stopped shows the stop reached the handler.
    started.wait();
    CancelHandle handle = p.server->cancel_handle();
    handle.cancel();
    EXPECT_EQ(p.server->wait(), EndReason::kCancelled);
    // The running request is told; its answer is never written.
    stopped.wait();
  }
}

TEST(ServerLifecycle, CancellationStopsTheRequestAndSuppressesItsAnswer) {
  Pipes p;
  p.handshake();
  auto started = p.handler->started();
  auto stopped = p.handler->stopped();
  p.send(request("slow", "test/wait-stop"));
  started.wait();
  // Cancels by requestId. The next line read is the ping's answer, so nothing was written for the
  // cancelled request before it.
  p.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"slow"}})");
  stopped.wait();
  p.send(request("next", "ping"));
  EXPECT_EQ(p.next()["id"], "next");
}

TEST(ServerLifecycle, RequestsRunConcurrently) {
  Pipes p;
  p.handshake();
  // The first request waits for the second: served one at a time, neither would end.
  p.send(request(1, "test/block"));
  p.send(request(2, "test/release"));
  std::set<std::string> ids;
  // Ids are compared as compact JSON text because the two answers may arrive in either order.
  ids.insert(core::compact_json(p.next()["id"]));
  ids.insert(core::compact_json(p.next()["id"]));
  EXPECT_EQ(ids, (std::set<std::string>{"1", "2"}));
}

TEST(ServerLifecycle, JoinWorkersWaitsForTheRequestsThatHeedTheirStop) {
  Pipes p;
  p.handshake();
  auto started = p.handler->started();
  auto stopped = p.handler->stopped();
  p.send(request(1, "test/wait-stop"));
  started.wait();
  p.close_input();
  EXPECT_EQ(p.server->wait(), EndReason::kInputClosed);
  // Closing the input stops running requests. The wait-stop handler heeds its stop, so the join
  // succeeds and stopped is already ready.
  EXPECT_TRUE(p.server->join_workers(std::chrono::minutes(1)));
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(ServerLifecycle, JoinWorkersLeavesARequestThatIgnoresItsStopBehind) {
  Pipes p;
  p.handshake();
  auto entered = p.handler->block_entered();
  p.send(request(1, "test/block"));  // waits for a release that ignores the stop
  entered.wait();  // a worker holds it before the input closes
  p.send(request(2, "ping"));
  EXPECT_EQ(p.next()["id"], 2);
  p.close_input();
  EXPECT_EQ(p.server->wait(), EndReason::kInputClosed);
  // test/block ignores its stop, so the join gives up after 20 ms and returns false.
  EXPECT_FALSE(p.server->join_workers(std::chrono::milliseconds(20)));
  // Dropping the server does not wait for it a second time.
  p.server.reset();
  p.handler->release();  // the left-behind worker ends by itself
}

TEST(ServerLifecycle, ConcurrentAnswersAreWholeLines) {
  Pipes p;
  p.handshake();
  const std::string fills = "abcdefghijklmnopqrstuvwxyzABCDEF";
  // Sends 32 requests without reading. Each answer must parse as one line whose blob matches its
  // id, which fails if the workers' writes interleave.
  for (char c : fills) p.send(request(std::string(1, c), "test/big", Json{{"fill", std::string(1, c)}}));
  std::set<char> seen;
  for (std::size_t i = 0; i < fills.size(); ++i) {
    Json answer = p.next();
    std::string id = answer["id"].get<std::string>();
    EXPECT_EQ(answer["result"]["blob"], std::string(200000, id[0]));
    seen.insert(id[0]);
  }
  EXPECT_EQ(seen.size(), fills.size());
}

TEST(ServerLifecycle, HandlerFaultsBecomeInternalErrors) {
  Pipes p;
  p.handshake();
  for (const char* method : {"test/throw", "test/array"}) {
    p.send(request(1, method));
    Json answer = p.next();
    EXPECT_EQ(answer["error"]["code"], kInternalError) << method;
  }
}

// With a 64-byte limit, the padded ping is refused with kInvalidRequest and a null id. The next
// short ping is then served normally, so the overlong line was skipped rather than ending the
// service.
TEST(ServerLifecycle, OverlongLineIsRefusedAndSkipped) {
  ServerOptions options;
  options.max_line_bytes = 64;
  Pipes p(options);
  p.send(request(1, "ping", Json{{"padding", std::string(200, 'x')}}));
  Json refused = p.next();
  EXPECT_EQ(refused["error"]["code"], kInvalidRequest);
  EXPECT_TRUE(refused["id"].is_null());
  p.send(request(2, "ping"));
  EXPECT_EQ(p.next()["id"], 2);
}

// Once the reader is gone, answering the ping fails, and wait() returns an error text instead of
// an EndReason.
TEST(ServerLifecycle, BrokenOutputFailsTheService) {
  Pipes p;
  p.handshake();
  p.close_output_reader();
  p.send(request(1, "ping"));
  auto end = p.server->wait();
  ASSERT_FALSE(end);
  EXPECT_NE(end.error().find("writing the output failed"), std::string::npos) << end.error();
}

}  // namespace
}  // namespace qvl::mcp
