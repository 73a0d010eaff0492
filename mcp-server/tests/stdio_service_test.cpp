// The real qvl-mcp-server serving on its standard streams: the handshake, the update
// lease before and after it, the in-flight gate, and the end of the service.

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/program_version.h"
#include "server_info.h"
#include "server_test_support.h"
#include "tool_catalogue.h"
#include "tool_call_admission.h"
#include "update_watcher.h"

namespace qvl::server {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using testing::Install;
using testing::Json;
using testing::ServerProcess;

const std::string kNotice = std::string(kUpdateNotice) + "\n";

void handshake(ServerProcess& server) {
  Json answer = server.request(testing::initialize_line());
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  server.send(testing::kInitialized);
}

TEST(StdioService, AnswersInitializeWithTheServersIdentityThenListsAndCallsTools) {
  Install install;
  ServerProcess server(install.server, {"--config-dir", "/c"});
  Json answer = server.request(testing::initialize_line("2025-06-18"));
  const Json& result = answer.at("result");
  EXPECT_EQ(result.at("protocolVersion"), "2025-06-18");
  EXPECT_EQ(result.at("serverInfo"), (Json{{"name", "qvl-notes"}, {"version", core::kProgramVersion}}));
  EXPECT_EQ(result.at("capabilities"), (Json{{"tools", Json::object()}}));
  std::string instructions = result.at("instructions").get<std::string>();
  EXPECT_EQ(instructions, kServerInstructions);
  EXPECT_EQ(instructions.size(), 426u);
  EXPECT_NE(instructions.back(), '\n');
  server.send(testing::kInitialized);

  EXPECT_EQ(server.request(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})").at("result"),
            (Json{{"tools", tool_catalogue()}}));
  // No grant in the configuration folder: a tool error, not a protocol error.
  Json error = testing::tool_error(server.request(testing::call_line(3, "get_status")));
  EXPECT_EQ(error, (Json{{"code", "PERMISSION_DENIED"}, {"message", "请先在 App 中授权笔记库"}}));

  // The client leaves: the service ends quietly.
  server.close_input();
  Finished done = server.finish();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "");
}

TEST(StdioService, InputClosedBeforeInitializeIsOneErrorLine) {
  Install install;
  ServerProcess server(install.server, {"--config-dir", "/c"});
  server.close_input();
  Finished done = server.finish();
  EXPECT_EQ(done.status, 1);
  EXPECT_EQ(done.out, "");
  EXPECT_TRUE(done.err.starts_with("Error: ")) << done.err;
  EXPECT_EQ(done.err.find('\n'), done.err.size() - 1) << done.err;
}

// Counts the opens of the lease file in the install folder.
class LeaseOpens {
 public:
  explicit LeaseOpens(const fs::path& install) {
    fd_ = ::inotify_init1(IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, install.c_str(), IN_OPEN) < 0) {
      throw std::runtime_error("inotify");
    }
  }
  ~LeaseOpens() { ::close(fd_); }

  // Blocks until the lease file has been opened `count` times in all.
  void wait_for(int count) {
    alignas(inotify_event) char buffer[4096];
    while (seen_ < count) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("inotify read");
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len && std::string(event->name) == ".qvl-update.json") ++seen_;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  int fd_ = -1;
  int seen_ = 0;
};

TEST(StdioService, ALeaseTakenBeforeInitializeEndsTheServerSilently) {
  Install install;
  testing::LiveHelper installer;
  // A lease that is not live lets the start-up check pass, and shows when the server
  // reads it: once at start-up, again when the service's own watch begins.
  install.write_lease(installer.stale_lease());
  LeaseOpens opens(install.path());
  ServerProcess server(install.server, {"--config-dir", "/c"});
  opens.wait_for(2);
  install.write_lease(installer.live_lease());

  // Standard input stays open: the server ends by itself, answering nothing.
  Finished done = server.finish();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "");
}

TEST(StdioService, ALeaseTakenWhileIdleEndsTheServerWithTheNotice) {
  Install install;
  testing::LiveHelper installer;
  ServerProcess server(install.server, {"--config-dir", "/c"});
  handshake(server);
  // Answered after the initialized notification was read: the service runs.
  ASSERT_TRUE(server.request(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})").contains("result"));

  install.write_lease(installer.live_lease());
  Finished done = server.finish();  // standard input still open
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, kNotice);
}

TEST(StdioService, AClientLeavingMidCallEndsTheServerAtOnceAndCleanly) {
  // The process ends once the call has given up, or, when the call ignores its stop,
  // without waiting for it, and never crashes under it.
  for (int round = 0; round < 4; ++round) {
    bool heed_stop = round % 2 == 0;
    Install install("qvl-mcp-server-held-call", "qvl-mcp-server-held-call");
    ServerProcess server(install.server, {"--config-dir", "/c"});
    handshake(server);
    server.send(testing::call_line(
        2, "hold", Json{{"release", (install.path() / "never").string()}, {"heedStop", heed_stop}}));
    server.wait_stderr("hold: running\n");
    server.close_input();
    server.leave_output();
    Finished done = server.finish();
    EXPECT_EQ(done.status, 0) << "round " << round;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, "hold: running\n") << "round " << round;
  }
}

TEST(StdioService, APipedSessionIsAnsweredInFullThenEnds) {
  // Every line is written, and the input closed, before the server has answered any.
  Install install("qvl-mcp-server-held-call", "qvl-mcp-server-held-call");
  ServerProcess server(install.server, {"--config-dir", "/c"});
  const fs::path release = install.path() / "release";
  server.send(testing::initialize_line());
  server.send(testing::kInitialized);
  server.send(testing::call_line(2, "hold", Json{{"release", release.string()}, {"heedStop", true}}));
  server.send(testing::call_line(3, "get_status"));
  server.close_input();
  server.wait_stderr("hold: running\n");
  std::ofstream(release).put(0);

  std::map<int, Json> answers;
  for (int i = 0; i < 3; ++i) {
    Json answer = server.next_json();
    answers[answer.at("id").get<int>()] = answer;
  }
  EXPECT_TRUE(answers.at(1).contains("result"));
  EXPECT_EQ(answers.at(2).at("result").at("content").at(0).at("text"), "released") << answers.at(2);
  EXPECT_EQ(testing::tool_error(answers.at(3)).at("code"), "PERMISSION_DENIED");
  Finished done = server.finish();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out, "");
}

TEST(StdioService, ALeaseWhileACallIsInFlightLetsItFinishRefusesTheRestThenEnds) {
  Install install("qvl-mcp-server-held-call", "qvl-mcp-server-held-call");
  testing::LiveHelper installer;
  ServerProcess server(install.server, {"--config-dir", "/c"});
  handshake(server);
  const fs::path release = install.path() / "release";
  server.send(testing::call_line(2, "hold", Json{{"release", release.string()}}));
  server.wait_stderr("hold: running\n");

  install.write_lease(installer.live_lease());
  // The next call looks at the lease itself: refused at once, before any grant is read.
  Json refused = testing::tool_error(server.request(testing::call_line(3, "read_note", {{"path", "a.md"}})));
  EXPECT_EQ(refused, (Json{{"code", "UPDATE_IN_PROGRESS"}, {"message", kUpdateRefusalMessage}}));
  // Requests that are no tool calls pass no gate.
  EXPECT_EQ(server.request(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})").at("result"),
            (Json{{"tools", tool_catalogue()}}));
  // The installer gives up meanwhile: the server still ends, once idle.
  fs::remove(install.path() / ".qvl-update.json");
  EXPECT_EQ(server.err_so_far().find(kNotice), std::string::npos);  // a call is in flight

  testing::write_whole(release, "");
  Json held = server.next_json();
  EXPECT_EQ(held.at("id"), 2);
  EXPECT_EQ(held.at("result").at("content").at(0).at("text"), "released");
  Finished done = server.finish();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "hold: running\n" + kNotice);
}

}  // namespace
}  // namespace qvl::server
