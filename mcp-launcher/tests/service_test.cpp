// The built qvl-mcp serving an MCP client on its standard streams, with the stand-in
// tool server (tests/programs/fake_tool_server.cpp) as its child.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "client_session.h"
#include "launcher_test_support.h"
#include "process_identity.h"

namespace qvl::launcher {
namespace {

namespace fs = std::filesystem;
using mcp::ClientSession;
using mcp::Json;

// An install whose qvl-mcp is a copy of the built launcher and whose tool server is the fake
// child, plus a separate config folder that is passed as --config-dir. The fake child reads its
// mode, vault, bare and log files from that folder.
struct ServedInstall {
  std::unique_ptr<testing::InstallFolder> install = testing::with_built_launcher();
  qvl::testing::TempDir config;

  ServedInstall() {
    // Ignored so that a write into a pipe whose reader is gone fails with an error instead of
    // ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // The fake child is built into the same folder as the launcher, so it is found beside it.
    std::string bytes = testing::read_whole(testing::built_launcher().parent_path() / "qvl-mcp-launcher-fake-child");
    install->dir.write("mcp/1.4.3/qvl-mcp-server", bytes);
    fs::permissions(install->path() / "mcp/1.4.3/qvl-mcp-server", fs::perms::owner_all);
    // The hash is set before write_records, so the records name the bytes that were just written.
    install->bundle.serverSha256 = core::sha256_hex(bytes);
    install->write_records();
  }
  // Runs the copy inside the install, not the built launcher, because the launcher finds its
  // install through its own file. A failed spawn throws with the session's error text.
  std::unique_ptr<ClientSession> connect() {
    auto session = ClientSession::spawn((install->path() / "qvl-mcp").string(), {"--config-dir", config.path().string()});
    if (!session) throw std::runtime_error(session.error().text);
    return std::move(*session);
  }
};

// A 30-second deadline from now, used for every wait that takes one.
auto soon() { return ClientSession::Clock::now() + std::chrono::seconds(30); }

// The initialize answer carries the fake child's version, instructions and capabilities. This
// shows the launcher forwards the child's identity instead of its own when no update is running.
TEST(LauncherService, AnswersWithTheChildsIdentityAndForwards) {
  ServedInstall served;
  auto client = served.connect();
  auto init = client->initialize(soon());
  ASSERT_TRUE(init) << init.error().text;
  EXPECT_EQ(init->server_info["version"], "9.9.9-fake");
  EXPECT_EQ(init->instructions, "fake instructions");
  EXPECT_EQ(init->capabilities, (Json{{"tools", {{"listChanged", false}}}}));

  auto list = client->request("tools/list", std::nullopt);
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_EQ((*list)["tools"][0]["name"], "echo");
  auto echo = client->request("tools/call", Json{{"name", "echo"}, {"arguments", {{"x", "y"}}}});
  ASSERT_TRUE(echo) << echo.error().text;
  EXPECT_EQ((*echo)["structuredContent"]["arguments"]["x"], "y");

  // The client goes away: the launcher stops its child and exits 0.
  auto launcher = client->child();
  // The launcher's handle is taken before the client leaves, so its exit can still be waited on
  // afterwards.
  client->cancel();
  EXPECT_EQ(launcher->wait(), (sys::ExitStatus{0, 0}));
}

// Both protocol members are sent in _meta. The launcher refuses subscriptions/listen with an RPC
// error whose message names the method.
TEST(LauncherService, TakesNoSubscriptionUnderTheStatelessRevision) {
  ServedInstall served;
  auto client = served.connect();
  Json meta = {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
               {"io.modelcontextprotocol/clientCapabilities", Json::object()}};
  auto listen = client->request("subscriptions/listen",
                                Json{{"_meta", meta}, {"notifications", {{"toolsListChanged", true}}}},
                                {}, soon());
  ASSERT_FALSE(listen);
  // The kind separates an error answer from a broken connection, and the request that follows
  // relies on the connection still being open.
  ASSERT_EQ(listen.error().kind, mcp::ClientFailure::Kind::kRpcError) << listen.error().text;
  EXPECT_EQ(listen.error().error->code, -32601);
  EXPECT_EQ(listen.error().error->message, "subscriptions/listen");
  // The session goes on: the refusal was an answer, not a closed connection.
  auto list = client->request("tools/list", Json{{"_meta", meta}}, {}, soon());
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_EQ((*list)["tools"][0]["name"], "echo");
}

TEST(LauncherService, AClientLeavingMidCallEndsTheLauncherCleanly) {
  ServedInstall served;
  // The log is created empty before the child starts, so the poll below reads an existing file
  // from its first pass.
  served.config.write("log", "");
  auto client = served.connect();
  ASSERT_TRUE(client->initialize(soon()));

  // A call the child holds until it is cancelled; the client leaves while it runs.
  std::thread caller([&] { (void)client->request("tools/call", Json{{"name", "wait"}, {"arguments", Json::object()}}); });
  // The fake wait tool writes "waiting" before it blocks, so the client leaves only once the call
  // is held inside the child. A call that never arrives fails the test at the deadline.
  for (auto until = soon(); testing::read_whole(served.config / "log").find("waiting") == std::string::npos;) {
    ASSERT_LT(ClientSession::Clock::now(), until) << "the call never reached the child";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto launcher = client->child();
  client->cancel();
  // This join needs the pending request to end once the client is cancelled, and its result is
  // thrown away.
  caller.join();
  EXPECT_EQ(launcher->wait(), (sys::ExitStatus{0, 0}));
}

// The lease names this test process with its real start time, so an update counts as running. The
// launcher then answers with its own identity, fails tools/list, and answers tools/call with an
// UPDATE_IN_PROGRESS tool error. Once the lease is removed, the same connection reaches the fake
// child.
TEST(LauncherService, StartsWithItsOwnIdentityDuringAnUpdate) {
  ServedInstall served;
  auto self = sys::process_identity(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  // The started value has to match what process_identity reports for the owner, otherwise the
  // lease does not count.
  served.install->dir.write(".qvl-update.json", R"({"owner":)" + std::to_string(::getpid()) + R"(,"started":)" +
                                                    std::to_string(self->started) + "}");
  auto client = served.connect();
  auto init = client->initialize(soon());
  ASSERT_TRUE(init) << init.error().text;
  EXPECT_EQ(init->server_info, (Json{{"name", "qvl-notes"}, {"version", "launcher-0.1.0"}}));
  EXPECT_EQ(init->capabilities, (Json{{"tools", Json::object()}}));
  EXPECT_EQ(init->instructions->size(), 244u);

  auto list = client->request("tools/list", std::nullopt);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().error->code, mcp::kInternalError);
  auto call = client->request("tools/call", Json{{"name", "echo"}});
  ASSERT_TRUE(call);
  EXPECT_EQ((*call)["structuredContent"]["error"]["code"], "UPDATE_IN_PROGRESS");

  // After the update the same connection is served by the tool server.
  fs::remove(served.install->path() / ".qvl-update.json");
  auto after = client->request("tools/call", Json{{"name", "echo"}});
  ASSERT_TRUE(after);
  // The fake echo tool answers with isError false. Printing the answer shows what came back
  // instead when the check fails.
  EXPECT_EQ((*after)["isError"], false) << *after;
}

// With mcp/current.json removed the install is incomplete. The launcher, run to its end with empty
// input, exits 1 with nothing on standard output and the error on standard error.
TEST(LauncherService, AnIncompleteInstallEndsTheRunBeforeAnswering) {
  ServedInstall served;
  fs::remove(served.install->path() / "mcp/current.json");
  testing::Finished done =
      testing::run_program(served.install->path() / "qvl-mcp", {"--config-dir", served.config.path().string()});
  EXPECT_EQ(done.status, 1);
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "Error: \"UPDATE_INCOMPLETE: 尚未完成完整安装，请重新运行安装包修复\"\n");
}

}  // namespace
}  // namespace qvl::launcher
