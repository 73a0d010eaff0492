#include "agent/agent_socket_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "agent/access_commands.h"
#include "base/json_writer.h"
#include "fake_page.h"
#include "temp_dir.h"
#include "unix_socket_client.h"
#include "vault/app_request.h"
#include "vault/pipe_name.h"

namespace qvl::app {
namespace {

using core::Json;
using qvl::testing::TempDir;
using Line = sys::UnixSocketClient::Line;

class AgentSocket : public ::testing::Test {
 protected:
  TempDir root;
  std::filesystem::path config_dir = root / "config";
  std::filesystem::path vault = make_vault();
  std::shared_ptr<AgentState> state = new_agent_state(config_dir);
  core::Access grant = authorise();

  std::filesystem::path make_vault() {
    std::filesystem::create_directories(root / "vault");
    return root / "vault";
  }
  core::Access authorise() {
    EXPECT_TRUE(bind_agent_vault(*state, vault.string()));
    auto access = core::default_access();
    access.enabled = true;
    access.vault_path = vault.string();
    EXPECT_TRUE(agent_save_access(*state, access));
    return *core::load_access(config_dir);
  }
  std::filesystem::path socket_path() { return *core::agent_pipe_path(config_dir); }
  std::string request_line(std::string_view name, std::string padding = "") {
    Json request{{"token", grant.token}, {"generation", grant.generation}, {"name", name}};
    if (!padding.empty()) request["pad"] = padding;
    return core::compact_json(request) + "\n";
  }
  // Sends `bytes` on a new connection and reads what comes back until the server closes.
  // A server that closed early (a refused line) may cut the write or the read short:
  // that counts as closed without a reply.
  Line exchange(std::string_view bytes, const std::filesystem::path& socket) {
    auto client = sys::connect_unix_socket(socket);
    if (!client) {
      ADD_FAILURE() << "connect: " << sys::describe(client.error());
      return Line{"", Line::End::end_of_stream};
    }
    (void)client->write_all(bytes);
    auto line = client->read_line(1 << 20, std::chrono::steady_clock::now() + std::chrono::minutes(10));
    if (!line) return Line{"", Line::End::end_of_stream};
    return *line;
  }
  Line exchange(std::string_view bytes) { return exchange(bytes, socket_path()); }
};

AgentRequestHandler answering(Json value) {
  return [value](std::string_view name, const Json& args, std::string_view) -> core::Result<Json> {
    if (name == "fail") return core::fail(kNotFound, "笔记不存在");
    if (name == "echo") return args;
    return value;
  };
}

TEST_F(AgentSocket, RequestLinesAndTheirReplies) {
  auto server = AgentSocketServer::start(state, {}, answering(Json{{"a", 1}}));
  ASSERT_TRUE(server) << server.error();
  const std::string revoked = R"({"error":{"code":"PERMISSION_DENIED","message":"授权已撤销或改变"},"ok":false})"
                              "\n";
  const std::string invalid = R"({"error":{"code":"INVALID_ARGUMENT","message":"无效请求"},"ok":false})"
                              "\n";
  Json numeric_generation{{"token", grant.token}, {"generation", 1}, {"name", "x"}};
  Json empty_name{{"token", grant.token}, {"generation", grant.generation}, {"name", ""}};
  Json with_args{{"token", grant.token}, {"generation", grant.generation}, {"name", "echo"}, {"args", {{"路径", "甲.md"}}}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}\n", revoked},
      {"\n", invalid},
      {"{\n", invalid},
      {core::compact_json(numeric_generation) + "\n", revoked},
      {core::compact_json(empty_name) + "\n", R"({"error":{"code":"INVALID_ARGUMENT","message":"缺少 name"},"ok":false})"
                                              "\n"},
      {request_line("x"), "{\"ok\":true,\"value\":{\"a\":1}}\n"},
      {request_line("echo"), "{\"ok\":true,\"value\":null}\n"},
      {core::compact_json(with_args) + "\nignored after the line", "{\"ok\":true,\"value\":{\"路径\":\"甲.md\"}}\n"},
      {request_line("fail"), R"({"error":{"code":"NOT_FOUND","message":"笔记不存在"},"ok":false})"
                             "\n"},
  };
  for (const auto& [request, reply] : cases) {
    auto line = exchange(request);
    EXPECT_EQ(line.end, Line::End::newline) << request;
    EXPECT_EQ(line.text, reply) << request;
  }
  // A save of the grant renews it: the old token and generation are refused.
  auto fresh = core::default_access();
  fresh.enabled = true;
  fresh.vault_path = vault.string();
  ASSERT_TRUE(agent_save_access(*state, fresh));
  EXPECT_EQ(exchange(request_line("x")).text, revoked);
}

TEST_F(AgentSocket, LineLimitAndReadTime) {
  // The length rule alone: a 30 MiB line through a sanitised build on a busy machine can
  // take longer than the real read time, which has its own case below (and the client
  // waits up to ten minutes for any reply).
  AgentSocketLimits unhurried;
  unhurried.read_time = std::chrono::minutes(10);
  auto server = AgentSocketServer::start(state, unhurried, answering(Json(true)));
  ASSERT_TRUE(server) << server.error();
  std::size_t overhead = request_line("x", "p").size() - 1;
  std::string exact = request_line("x", std::string(core::kPipeRequestLineLimit - overhead, 'p'));
  ASSERT_EQ(exact.size(), core::kPipeRequestLineLimit);
  EXPECT_EQ(exchange(exact).text, "{\"ok\":true,\"value\":true}\n");
  std::string over = request_line("x", std::string(core::kPipeRequestLineLimit - overhead + 1, 'p'));
  auto closed = exchange(over);
  EXPECT_EQ(closed.end, Line::End::end_of_stream);
  EXPECT_EQ(closed.text, "");
  server->reset();

  // Idle, and unterminated: closed unanswered once the read time is over.
  AgentSocketLimits limits;
  limits.read_time = std::chrono::milliseconds(300);
  server = AgentSocketServer::start(state, limits, answering(Json(true)));
  ASSERT_TRUE(server) << server.error();
  for (std::string partial : {"", "{\"name\":"}) {
    auto line = exchange(partial);
    EXPECT_EQ(line.end, Line::End::end_of_stream) << partial;
    EXPECT_EQ(line.text, "") << partial;
  }
}

TEST_F(AgentSocket, ClientOfAnotherUserGetsNothing) {
  // In a folder the other user may enter, with the socket opened to it, so only the
  // server's own peer check stands between them.
  std::filesystem::create_directories(root / "open");
  ::chmod(root.path().c_str(), 0755);
  ::chmod((root / "open").c_str(), 0777);
  auto socket = root / "open" / "agent.sock";
  auto server = AgentSocketServer::start_at(socket, state, {}, answering(Json(true)));
  ASSERT_TRUE(server) << server.error();
  ::chmod(socket.c_str(), 0666);
  std::string line = request_line("x");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here: the parent has threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    // The server may already have closed: no SIGPIPE, and a failed send is no answer.
    (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    char byte;
    // The end of the stream, or a reset for the unread request: either way no reply.
    ::_exit(::read(fd, &byte, 1) > 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not change user";
  EXPECT_EQ(exchange(line, socket).text, "{\"ok\":true,\"value\":true}\n");
}

TEST_F(AgentSocket, ManyConnectionsAtOnceLeaveTheServerServing) {
  auto server = AgentSocketServer::start(state, {}, answering(Json(true)));
  ASSERT_TRUE(server) << server.error();
  std::vector<sys::UnixSocketClient> idle;
  for (int i = 0; i < 300; ++i) {
    auto client = sys::connect_unix_socket(socket_path());
    ASSERT_TRUE(client) << i;
    idle.push_back(std::move(*client));
  }
  idle.clear();
  // Connections past the cap were closed at once; once the idle ones are gone the
  // next request is served (the server may still be closing the last of them).
  std::string reply;
  for (int attempt = 0; attempt < 1000 && reply.empty(); ++attempt) reply = exchange(request_line("x")).text;
  EXPECT_EQ(reply, "{\"ok\":true,\"value\":true}\n");
}

TEST_F(AgentSocket, SilentPeersPastTheCapDoNotKeepARealRequestOut) {
  auto server = AgentSocketServer::start(state, {}, answering(Json(true)));
  ASSERT_TRUE(server) << server.error();
  std::vector<sys::UnixSocketClient> silent;
  for (int i = 0; i < 300; ++i) {
    auto client = sys::connect_unix_socket(socket_path());
    ASSERT_TRUE(client) << i;
    silent.push_back(std::move(*client));
  }
  // Every silent peer is still connected, sending and reading nothing.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(exchange(request_line("x")).text, "{\"ok\":true,\"value\":true}\n") << i;
}

TEST_F(AgentSocket, SecondProgramOnTheSameFolderLeavesTheLiveSocketAlone) {
  auto first = AgentSocketServer::start(state, {}, answering(Json("first")));
  ASSERT_TRUE(first) << first.error();
  auto second = AgentSocketServer::start(new_agent_state(config_dir), {}, answering(Json("second")));
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("running without the agent channel"), std::string::npos);
  EXPECT_EQ(exchange(request_line("x")).text, "{\"ok\":true,\"value\":\"first\"}\n");
  first->reset();
  EXPECT_FALSE(std::filesystem::exists(socket_path())) << "closing removes the socket file";

  // A socket file left behind by a program that ended without removing it is taken over.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_TRUE(std::filesystem::exists(socket_path()));
  auto third = AgentSocketServer::start(state, {}, answering(Json("third")));
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(exchange(request_line("x")).text, "{\"ok\":true,\"value\":\"third\"}\n");
}

TEST_F(AgentSocket, ToolServersPipeClientReachesTheEngineAndFallsBackWhenTheProgramIsGone) {
  root.write("vault/甲.md", "# 甲\n");
  auto pin = core::VaultPin{*core::canonical_vault(vault), grant.generation};
  int local_calls = 0;
  auto run_locally = [&](const std::filesystem::path&, std::string_view, const Json&,
                         const core::VaultPin&) -> core::Result<Json> {
    ++local_calls;
    return Json("local");
  };
  testing::FakePage page(state);
  page.respond_with([this](const Json& request) -> std::optional<Json> {
    if (request["kind"] == "prepare") return testing::ok_answer({{"vault", vault.string()}});
    if (request["kind"] == "context") {
      return Json{{"ok", false}, {"error", {{"code", "APP_UNAVAILABLE"}, {"message", "编辑器已关闭"}}}};
    }
    return testing::ok_answer();
  });
  {
    auto server = AgentSocketServer::start(state, {}, {}, page.app);
    ASSERT_TRUE(server) << server.error();
    auto listed = core::app_request(config_dir, "list_notes", Json::object(), pin, run_locally);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_NE(core::compact_json(*listed).find("甲.md"), std::string::npos) << core::compact_json(*listed);
    // The editor tools go to the page, and its refusal comes back; nothing runs locally.
    auto editor = core::app_request(config_dir, "get_current_note", Json::object(), pin, run_locally);
    ASSERT_FALSE(editor);
    EXPECT_EQ(editor.error().code, kAppUnavailable);
    EXPECT_EQ(local_calls, 0);
  }
  auto local = core::app_request(config_dir, "list_notes", Json::object(), pin, run_locally);
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, Json("local"));
  EXPECT_EQ(local_calls, 1);
}

}  // namespace
}  // namespace qvl::app
