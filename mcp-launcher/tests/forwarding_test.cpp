// The launcher's state, child and forwarding in this process, against a stand-in tool
// server (tests/programs/fake_tool_server.cpp) installed as mcp/<version>/qvl-mcp-server
// of a real install folder.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <thread>

#include "ensure_upstream.h"
#include "forward_call_tool.h"
#include "forward_list_tools.h"
#include "check_install.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "launcher_test_support.h"
#include "process_identity.h"
#include "tool_error_result.h"
#include "vault/access.h"
#include "vault/binding_record.h"
#include "vault/pipe_name.h"

namespace qvl::launcher {
namespace {

namespace fs = std::filesystem;
using mcp::Json;

// The helper child program is built in the same folder as the launcher binary. put_server copies
// its bytes into the install.
fs::path fake_child() { return testing::built_launcher().parent_path() / "qvl-mcp-launcher-fake-child"; }

// An install whose tool server is the stand-in, and a configuration folder that steers it.
struct Fixture {
  testing::InstallFolder install;
  qvl::testing::TempDir config;
  std::shared_ptr<LauncherState> state;

  // SIGPIPE is ignored so that writing to a child that has already exited returns an error instead
  // of killing the test process.
  Fixture() {
    std::signal(SIGPIPE, SIG_IGN);
    put_server("1.4.3");
    state = std::make_shared<LauncherState>(install.path(), config.path().string());
    state->handshake_limit = std::chrono::seconds(10);
  }
  // Calling this again with a new version puts a second server beside the first and updates the
  // bundle record's version and hash. The install check then accepts the new server and the
  // launcher sees a version switch.
  void put_server(const std::string& version) {
    std::string bytes = testing::read_whole(fake_child());
    install.dir.write("mcp/" + version + "/qvl-mcp-server", bytes);
    fs::permissions(install.path() / "mcp" / version / "qvl-mcp-server", fs::perms::owner_all);
    install.bundle.version = version;
    install.bundle.serverSha256 = core::sha256_hex(bytes);
    install.write_records();
  }
  // Each file in the configuration folder ("vault", "mode", "bare") controls how the child behaves
  // when it next reads it.
  void steer(const std::string& name, const std::string& content) { config.write(name, content); }
  // Returns the lines of the child's log that begin with the given word, such as "start", "call",
  // "enter" or "cancelled". A missing log yields an empty vector.
  std::vector<std::string> log(const std::string& kind) const {
    std::vector<std::string> lines;
    std::ifstream in(config.path() / "log");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(kind)) lines.push_back(line);
    }
    return lines;
  }
  // The default stop token can never be stopped, so such a call is never cancelled.
  Json call(const std::string& tool, Json arguments = Json::object(), std::stop_token stop = {}) {
    return forward_call_tool(*state, Json{{"name", tool}, {"arguments", arguments}}, stop);
  }
};

std::string error_code(const Json& result) { return result["structuredContent"]["error"]["code"]; }
std::string error_message(const Json& result) { return result["structuredContent"]["error"]["message"]; }

// A start line has the form "start <pid> ...". Returns false once the process identity can't be
// found or no longer reports it running, which means the child ended and was reaped.
bool running(const std::string& start_line) {
  std::istringstream words(start_line);
  std::string start;
  std::uint32_t pid = 0;
  words >> start >> pid;
  auto identity = sys::process_identity(pid);
  return identity && identity->running;
}

// A code is taken only from an uppercase word that runs directly into ':' at the start of the
// text. A space before the colon, a missing colon, lowercase text or a bare ":" all fall back to
// MCP_UNAVAILABLE. The whole text is always kept as the message.
TEST(ToolErrorResult, TakesTheCodeOnlyFromALeadingCode) {
  for (auto [text, code] : std::vector<std::pair<std::string, std::string>>{
           {"VAULT_CHANGED: 授权笔记库已切换", "VAULT_CHANGED"},
           {"IO_ERROR: Permission denied: x (os error 13)", "IO_ERROR"},
           {"无法检查安装进程", "MCP_UNAVAILABLE"},
           {"the server answered error -32602: bad: cursor", "MCP_UNAVAILABLE"},
           {"syntax error at line 1 column 2", "MCP_UNAVAILABLE"},
           {"IO_ERROR : spaced", "MCP_UNAVAILABLE"},
           {"UPDATE_IN_PROGRESS", "MCP_UNAVAILABLE"},
           {":", "MCP_UNAVAILABLE"}}) {
    Json result = tool_error_result(text);
    EXPECT_EQ(error_code(result), code) << text;
    EXPECT_EQ(error_message(result), text);
    EXPECT_EQ(result["isError"], true);
    // The text content is the compact JSON of structuredContent, so clients that read only text
    // see the same error.
    EXPECT_EQ(result["content"][0]["text"], core::compact_json(result["structuredContent"]));
  }
  // "A_1" shows that digits and underscores are accepted in a code.
  EXPECT_EQ(tool_error_result("A_1: x")["content"][0]["text"],
            R"({"error":{"code":"A_1","message":"A_1: x"}})");
}

TEST(Forwarding, AdoptsTheChildAndAddsTheLauncherToGetStatus) {
  Fixture f;
  f.steer("vault", f.config.path().string());
  // Before any child has been started, the server info reports the launcher's own version.
  EXPECT_EQ(current_server_info(*f.state).implementation["version"], "launcher-0.1.0");

  // Listing tools starts the child. The cursor reaches the child, which hands it back as
  // nextCursor.
  auto list = forward_list_tools(*f.state, Json{{"cursor", "p2"}});
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["tools"][0]["name"], "echo");
  EXPECT_EQ((*list)["nextCursor"], "p2");
  auto info = current_server_info(*f.state);
  // Once the child has answered, its implementation, instructions and capabilities replace the
  // launcher's.
  EXPECT_EQ(info.implementation, (Json{{"name", "qvl-notes"}, {"version", "9.9.9-fake"}, {"title", "fake"}}));
  EXPECT_EQ(info.instructions, "fake instructions");
  EXPECT_EQ(info.capabilities, (Json{{"tools", {{"listChanged", false}}}}));

  // The launcher adds mcpBundleVersion from the install record and launcherVersion to the child's
  // get_status answer. The text content is rewritten to match the new structured content.
  Json status = f.call("get_status");
  ASSERT_EQ(status["isError"], false) << status;
  const Json& structured = status["structuredContent"];
  EXPECT_EQ(structured["mcpBundleVersion"], "1.4.3");
  EXPECT_EQ(structured["launcherVersion"], "0.1.0");
  EXPECT_EQ(structured["mcpVersion"], "9.9.9");
  EXPECT_EQ(core::read_json(status["content"][0]["text"].get<std::string>()).value(), structured);

  Json echo = f.call("echo", Json{{"a", 1}});
  EXPECT_EQ(echo["structuredContent"], (Json{{"arguments", {{"a", 1}}}}));
  EXPECT_FALSE(echo["structuredContent"].contains("launcherVersion"));
  // One child for all of it; every call asked get_status first.
  EXPECT_EQ(f.log("start").size(), 1u);
  // Two forwarded calls, each preceded by a get_status for the vault, give 4 logged calls.
  EXPECT_EQ(f.log("call").size(), 4u);

  // A failed get_status keeps its own answer.
  fs::remove(f.config.path() / "vault");
  // With the "vault" file gone, the child's get_status fails. The launcher passes that error on
  // unchanged, without its own fields.
  Json refused = f.call("get_status");
  EXPECT_EQ(refused["isError"], true);
  EXPECT_FALSE(refused["structuredContent"].contains("launcherVersion"));
}

// "bare" makes the child answer the handshake with no implementation fields and no instructions.
TEST(Forwarding, AChildWithoutInstructionsGivesAnEmptyText) {
  Fixture f;
  f.steer("bare", "");
  ASSERT_TRUE(ensure_upstream(*f.state));
  auto info = current_server_info(*f.state);
  EXPECT_EQ(info.implementation, Json::object());  // as the child sent it
  EXPECT_EQ(info.instructions, "");
}

TEST(Forwarding, AHandshakeThatNeverEndsTimesOutAndTheNextCallTriesAgain) {
  Fixture f;
  f.steer("mode", "silent");
  f.state->handshake_limit = std::chrono::milliseconds(300);  // the test hook: 10 s in the program
  // ensure_upstream reports the timeout text as its error instead of a child slot.
  auto slot = ensure_upstream(*f.state);
  ASSERT_FALSE(slot);
  EXPECT_EQ(slot.error(), kHandshakeTimedOut);
  Json refused = f.call("echo");
  EXPECT_EQ(error_message(refused), kHandshakeTimedOut);
  EXPECT_EQ(error_code(refused), "MCP_UNAVAILABLE");
  // Listing tools turns the same failure into a JSON-RPC internal error rather than a tool result.
  auto list = forward_list_tools(*f.state, std::nullopt);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().code, mcp::kInternalError);
  EXPECT_EQ(list.error().message, kHandshakeTimedOut);

  f.steer("mode", "serve");
  f.state->handshake_limit = std::chrono::seconds(10);
  EXPECT_EQ(f.call("echo")["isError"], false);
  auto starts = f.log("start");
  // Three silent children (from ensure_upstream, the call and the listing) plus the one that
  // served give 4 starts.
  ASSERT_EQ(starts.size(), 4u);
  // The silent children were left to end on their closed input, and were reaped.
  for (int i = 0; i < 3; ++i) {
    // Polls for up to 1000 × 10 ms, that is 10 s, for each silent child to disappear.
    for (int spin = 0; spin < 1000 && running(starts[i]); ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running(starts[i])) << starts[i];
  }
}

// In "exit-after-call" mode the child quits after answering. The launcher finds it gone and starts
// a new one instead of failing the second call.
TEST(Forwarding, AChildThatEndsByItselfIsStartedAgainOnTheNextCall) {
  Fixture f;
  f.steer("mode", "exit-after-call");
  Json first = f.call("echo", Json{{"n", 1}});
  EXPECT_EQ(first["structuredContent"]["arguments"]["n"], 1);
  auto starts = f.log("start");
  ASSERT_EQ(starts.size(), 1u);
  for (int spin = 0; spin < 1000 && running(starts[0]); ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(running(starts[0])) << "ended and reaped";

  Json second = f.call("echo", Json{{"n", 2}});
  EXPECT_EQ(second["structuredContent"]["arguments"]["n"], 2) << second;
  EXPECT_EQ(f.log("start").size(), 2u);
}

TEST(Forwarding, PinsTheVaultForTheLifeOfTheProcess) {
  Fixture f;
  qvl::testing::TempDir a, b;
  // No vault reported yet: nothing pinned, the call goes through.
  EXPECT_EQ(f.call("echo")["isError"], false);
  // A path written with a trailing "/./" still pins vault a. The echo count at the end shows this
  // call reached the tool.
  f.steer("vault", (a.path() / "." / "").string());
  EXPECT_EQ(f.call("echo")["isError"], false);
  f.steer("vault", b.path().string());
  Json changed = f.call("get_status");
  EXPECT_EQ(error_message(changed), kVaultChanged);
  EXPECT_EQ(error_code(changed), "VAULT_CHANGED");
  // A vault that can't be resolved fails as IO_ERROR carrying the system's message.
  f.steer("vault", (b.path() / "gone").string());
  Json gone = f.call("echo");
  EXPECT_EQ(error_code(gone), "IO_ERROR");
  EXPECT_EQ(error_message(gone), "IO_ERROR: No such file or directory (os error 2)");
  // Across a replacement of the child too, the pin stands, and the old vault passes again.
  f.put_server("1.4.4");
  f.steer("vault", b.path().string());
  EXPECT_EQ(error_message(f.call("echo")), kVaultChanged);
  f.steer("vault", a.path().string());
  EXPECT_EQ(f.call("echo")["isError"], false);
  EXPECT_EQ(f.log("start").size(), 2u);
  // Refused calls never reached the tool.
  std::size_t echoes = 0;
  for (const auto& line : f.log("call")) echoes += line.ends_with(" echo");
  // Three echoes reached the tool: before any vault, after pinning a, and after returning to a.
  EXPECT_EQ(echoes, 3u);
}

TEST(Forwarding, AsksForTheVaultAgainOnlyWhenTheGrantOrTheChildCanHaveChangedIt) {
  Fixture f;
  // A zero settle time makes a freshly written grant count at once. The 30 ms sleep makes each
  // rewrite's modification time differ from the previous one.
  f.state->grant_settle = std::chrono::nanoseconds(0);
  qvl::testing::TempDir vaults;
  vaults.write("a/x", "");
  vaults.write("b/x", "");
  auto save_grant = [&](const std::string& vault) {
    f.steer("vault", (vaults.path() / vault).string());
    f.steer(std::string(core::kAccessFileName), R"({"vaultPath":")" + vault + "\"}");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the file clock's tick
  };
  auto asked = [&] {
    std::size_t n = 0;
    for (const auto& line : f.log("call")) n += line.ends_with(" get_status");
    return n;
  };

  save_grant("a");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.call("echo")["isError"], false) << i;
  // With the grant unchanged after pinning, the two later echoes skip the get_status round trip.
  EXPECT_EQ(asked(), 1u) << "one round trip per call once the pin is known";

  save_grant("b");
  EXPECT_EQ(error_message(f.call("echo")), kVaultChanged);
  save_grant("a");
  EXPECT_EQ(f.call("echo")["isError"], false);
  EXPECT_EQ(f.call("echo")["isError"], false);
  // Changing the grant to b asks once and refuses. Changing it back to a asks once more; the next
  // echo does not ask, which makes 3.
  EXPECT_EQ(asked(), 3u);

  // A new tool server is asked again, and so is one whose vault text now resolves elsewhere.
  f.put_server("1.4.4");
  EXPECT_EQ(f.call("echo")["isError"], false);
  EXPECT_EQ(asked(), 4u);
  // The grant still names "a", but "a" now links to b, so the vault is asked for again and
  // refused.
  fs::rename(vaults.path() / "a", vaults.path() / "a-moved");
  fs::create_directory_symlink(vaults.path() / "b", vaults.path() / "a");
  EXPECT_EQ(error_message(f.call("echo")), kVaultChanged);
  EXPECT_EQ(asked(), 5u);
}

// With the desktop program's agent socket listening, the launcher asks again when the
// grant or the program's binding record changes, and on every call while the program
// keeps no such record.
TEST(Forwarding, AsksForTheVaultAgainOnlyWhenTheDesktopProgramsBindingCanHaveChanged) {
  Fixture f;
  f.state->grant_settle = std::chrono::nanoseconds(0);
  auto socket_path = core::agent_pipe_path(f.config.path().string());
  ASSERT_TRUE(socket_path);
  // Listens on the agent socket path derived from the configuration folder, so the launcher sees
  // the desktop program as present.
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // strncpy stops one byte short, and the zeroed address keeps sun_path NUL-terminated.
  std::strncpy(address.sun_path, socket_path->c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  qvl::testing::TempDir vaults;
  vaults.write("a/x", "");
  const fs::path vault = vaults.path() / "a";
  f.steer("vault", vault.string());
  f.steer(std::string(core::kAccessFileName), R"({"vaultPath":"a"})");
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };  // past the file clock's tick
  auto asked = [&] {
    std::size_t n = 0;
    for (const auto& line : f.log("call")) n += line.ends_with(" get_status");
    return n;
  };
  auto calls = [&](int n) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(f.call("echo")["isError"], false) << i;
    return asked();
  };

  ASSERT_TRUE(core::write_binding_record(f.config.path(), vault));
  settle();
  const std::size_t bound = calls(3);
  // Moving the binding to the vaults root makes one more ask (total 2). Removing the record makes
  // both following calls ask (total 4).
  ASSERT_TRUE(core::write_binding_record(f.config.path(), vaults.path()));
  settle();
  const std::size_t rebound = calls(2);
  fs::remove(f.config.path() / core::kBindingRecordFileName);
  const std::size_t unrecorded = calls(2);
  ::close(listener);
  fs::remove(*socket_path);
  // Once the socket is gone, only the unchanged grant counts: one ask and then none, giving 5.
  const std::size_t gone = calls(2);
  EXPECT_EQ(bound, 1u) << "one round trip per call while the binding stands";
  EXPECT_EQ(rebound, 2u) << "a new binding is asked about once";
  EXPECT_EQ(unrecorded, 4u) << "a program that keeps no record is asked every time";
  EXPECT_EQ(gone, 5u) << "without the program, the grant alone counts";
}

TEST(Forwarding, AVersionSwitchReplacesTheChild) {
  Fixture f;
  ASSERT_EQ(f.call("echo")["isError"], false);
  f.put_server("1.4.4");
  // Pointing the vault at the configuration folder makes the new child's get_status succeed.
  f.steer("vault", f.config.path().string());
  Json status = f.call("get_status");
  EXPECT_EQ(status["structuredContent"]["mcpBundleVersion"], "1.4.4");
  auto starts = f.log("start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[1].ends_with("mcp/1.4.4/qvl-mcp-server")) << starts[1];
  EXPECT_FALSE(running(starts[0])) << "the old child was stopped and reaped";

  // An install that is not whole fails the call but leaves the child in place.
  f.install.dir.write("quorvel", "another build");
  EXPECT_EQ(error_message(f.call("echo")), kProgramsMismatch);
  f.install.dir.write("quorvel", "app");
  EXPECT_EQ(f.call("echo")["isError"], false);
  EXPECT_EQ(f.log("start").size(), 2u);
}

TEST(Forwarding, RefusesDuringAnUpdateAndServesAfterIt) {
  Fixture f;
  ASSERT_EQ(f.call("echo")["isError"], false);
  auto self = sys::process_identity(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  // The lease names this test process with its real start time, so its owner is alive and an
  // update counts as in progress.
  f.install.dir.write(".qvl-update.json", R"({"owner":)" + std::to_string(::getpid()) + R"(,"started":)" +
                                             std::to_string(self->started) + "}");
  Json refused = f.call("echo");
  EXPECT_EQ(error_code(refused), "UPDATE_IN_PROGRESS");
  EXPECT_EQ(error_message(refused), kUpdateSeenBeforeLock);
  auto list = forward_list_tools(*f.state, std::nullopt);
  ASSERT_FALSE(list);
  // Listing tools refuses with an internal error that carries the same text and no data.
  EXPECT_EQ(list.error(), (mcp::RpcError{mcp::kInternalError, std::string(kUpdateSeenBeforeLock), std::nullopt}));

  fs::remove(f.install.path() / ".qvl-update.json");
  EXPECT_TRUE(forward_list_tools(*f.state, std::nullopt));
  EXPECT_EQ(f.call("echo")["isError"], false);
}

// Four threads call "slow" at once. The child logs "overlap" if a call arrives while another is
// inside, and none may.
TEST(Forwarding, ConcurrentCallsReachTheChildOneAtATime) {
  Fixture f;
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { f.call("slow"); });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(f.log("start").size(), 1u);
  EXPECT_EQ(f.log("enter").size(), 4u);
  EXPECT_EQ(f.log("overlap").size(), 0u);
}

TEST(Forwarding, ACancelledCallIsCancelledInTheChildBeforeTheLockIsFree) {
  Fixture f;
  std::stop_source stop;
  // Stop is requested only after the child has logged that it is waiting, so the cancellation hits
  // a call that is in progress.
  std::thread canceller([&] {
    while (f.log("waiting").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  f.call("wait", Json::object(), stop.get_token());
  canceller.join();
  // By the time the call let go of the lock, the child had heard of the cancellation and
  // was retired; the next call starts the accepted version again.
  auto starts = f.log("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(f.log("cancelled").size(), 1u);
  // The cancelled call returns only after the child logged the cancellation and was stopped, so
  // the next echo needs a second start.
  EXPECT_FALSE(running(starts[0]));
  EXPECT_EQ(f.call("echo")["isError"], false);
  EXPECT_EQ(f.log("start").size(), 2u);
}

}  // namespace
}  // namespace qvl::launcher
