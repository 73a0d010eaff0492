// Tool calls as the tool server's request handling runs them in process, without the
// desktop program: the vault pin, the local road under the "session" lock, the export
// capability check and the shape of every result.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vault/access.h"
#include "base/json_writer.h"
#include "base/program_version.h"
#include "local_execution.h"
#include "request_handler.h"
#include "temp_dir.h"
#include "tool_result.h"
#include "vault/pipe_name.h"
#include "vault/vault_lock.h"

namespace qvl::server {
namespace {

namespace fs = std::filesystem;
using core::Json;

// A socket listening at `path` whose queue of waiting callers is full, as a busy desktop
// program's is: a further connect is refused with EAGAIN.
class FullListener {
 public:
  // Binds a Unix stream socket with a backlog of zero and never accepts, then connects
  // non-blocking callers until one is refused; the callers stay open in callers_, so the queue
  // stays full for the life of the object.
  explicit FullListener(const fs::path& path) : path_(path) {
    fs::create_directories(path.parent_path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zero-filled address keeps the last byte of sun_path as the terminator; a longer path is
    // cut to fit.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 0) != 0) {
      throw std::runtime_error("cannot listen at " + path.string());
    }
    // At most eight callers: each connect that succeeds stays queued because nothing accepts it,
    // and the first EAGAIN proves the queue is full and ends the constructor normally.
    for (int i = 0; i < 8; ++i) {
      int caller = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(caller);
        if (errno == EAGAIN) return;
        throw std::runtime_error("cannot fill the queue");
      }
      callers_.push_back(caller);
    }
    // Eight callers were queued without a refusal, so the listener cannot stand in for a busy
    // desktop program.
    throw std::runtime_error("the queue never filled");
  }
  // Closing the callers empties the queue, and removing the socket file lets a later test bind the
  // same path again.
  ~FullListener() {
    for (int caller : callers_) ::close(caller);
    ::close(listener_);
    fs::remove(path_);
  }

 private:
  fs::path path_;
  int listener_ = -1;
  std::vector<int> callers_;
};

// Each test gets a fresh temporary root holding two vault folders, "a" and "b", with one note
// each, and a server state whose configuration folder lies inside that root; calls run through
// handle_request in this process, with no child server.
class ToolCalls : public ::testing::Test {
 protected:
  ToolCalls() {
    server_.config_dir = root_ / "config";
    root_.write("a/note.md", "# 标题\n\n正文\n");
    root_.write("b/other.md", "# Other\n");
  }

  // Stores an access record for `vault` with write and export on and exports going under the root;
  // passing false stores a grant that exists but is switched off. Because it is an ASSERT inside a
  // helper, a failed save ends only this helper, not the test.
  void grant(const fs::path& vault, bool enabled = true) {
    core::Access wanted = core::default_access();
    wanted.enabled = enabled;
    wanted.vault_path = vault.string();
    wanted.write = true;
    wanted.export_ = true;
    wanted.export_directory = (root_ / "exports").string();
    auto saved = core::save_access(server_.config_dir, wanted);
    ASSERT_TRUE(saved) << core::fault_to_string(saved.error());
  }

  // Every call uses id 1, so answers are matched by return value, not by id; a request that yields
  // no reply fails the expectation and returns a null Json.
  Json call(const std::string& name, const Json& arguments = Json::object()) {
    mcp::RequestContext request;
    request.id = 1;
    request.method = "tools/call";
    request.params = Json{{"name", name}, {"arguments", arguments}};
    auto reply = handle_request(server_, request);
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Json());
  }

  // The {"code", "message"} of a tool error, or null for a success.
  Json error_of(const Json& result) {
    // Both successes and tool errors carry "isError", so at() throws only on a malformed result.
    if (!result.at("isError").get<bool>()) return nullptr;
    return result.at("structuredContent").at("error");
  }

  qvl::testing::TempDir root_;
  ToolServerState server_;
};

TEST_F(ToolCalls, TheVaultGuardPinsTheFirstGrantedVaultForTheLifeOfTheServer) {
  // No grant at all, then a grant switched off: nothing is pinned.
  EXPECT_EQ(error_of(call("get_status")),
            (Json{{"code", "PERMISSION_DENIED"}, {"message", "请先在 App 中授权笔记库"}}));
  grant(root_ / "a", false);
  EXPECT_EQ(error_of(call("get_status")).at("code"), "PERMISSION_DENIED");

  // A granted folder that is gone names the folder as stored.
  fs::create_directories(root_ / "gone");
  grant(root_ / "gone");
  fs::remove(root_ / "gone");
  EXPECT_EQ(error_of(call("get_status")),
            (Json{{"code", "IO_ERROR"},
                  {"message", "无法读取已授权笔记库目录 " + (root_ / "gone").string() +
                                  "：No such file or directory (os error 2)"}}));

  // The first enabled grant of a folder that exists is pinned; later calls compare the grant
  // against it.
  grant(root_ / "a");
  Json status = call("get_status");
  ASSERT_EQ(error_of(status), nullptr) << status.dump();
  EXPECT_EQ(status.at("structuredContent").at("vault"), (root_ / "a").string());

  // The grant moves to another vault: every call is refused, get_status too, until the
  // grant comes back to the pinned one (also spelled through a link).
  grant(root_ / "b");
  Json changed = {{"code", "VAULT_CHANGED"}, {"message", "授权笔记库已切换，请重新加载 MCP 连接后读取笔记"}};
  EXPECT_EQ(error_of(call("get_status")), changed);
  EXPECT_EQ(error_of(call("read_note", {{"path", "other.md"}})), changed);
  // The link resolves to the pinned folder, so the comparison is made on resolved paths, not on
  // the path text.
  fs::create_directory_symlink(root_ / "a", root_ / "link-to-a");
  grant(root_ / "link-to-a");
  EXPECT_EQ(error_of(call("read_note", {{"path", "note.md"}})), nullptr);
}

TEST_F(ToolCalls, ResultsCarryCompactJsonAndStructuredContentOnlyForObjects) {
  grant(root_ / "a");
  Json status = call("get_status");
  const Json& value = status.at("structuredContent");
  EXPECT_EQ(value.at("mcpVersion"), core::kProgramVersion);
  EXPECT_EQ(value.at("updateProtocol"), 2);
  EXPECT_EQ(value.at("protocol"), 1);
  EXPECT_EQ(status.at("content"), Json::array({Json{{"type", "text"}, {"text", core::compact_json(value)}}}));

  struct Case {
    Json value;
    std::string text;
    bool structured;
  };
  // A string, null and an array get only the text form; an object also gets structuredContent, and
  // its compact text sorts keys (b then a becomes a then b) and keeps "é" unescaped.
  for (const Case& c : std::vector<Case>{
           {"文本", "\"文本\"", false},
           {nullptr, "null", false},
           {Json::array({1, 2}), "[1,2]", false},
           {Json{{"b", 1}, {"a", "é"}}, "{\"a\":\"é\",\"b\":1}", true},
       }) {
    Json result = value_tool_result(c.value);
    EXPECT_EQ(result.at("content").at(0).at("text"), c.text);
    EXPECT_EQ(result.contains("structuredContent"), c.structured) << c.text;
    EXPECT_EQ(result.at("isError"), false);
  }
  // Past a mebibyte the value is sent once, in the text; past what fits on the wire the
  // call is a failure the client can read, naming the size.
  Json long_value = {{"content", std::string(kMaxStructuredValueBytes, 'x')}};
  Json long_result = value_tool_result(long_value);
  EXPECT_FALSE(long_result.contains("structuredContent"));
  EXPECT_EQ(long_result.at("content").at(0).at("text"), core::compact_json(long_value));
  EXPECT_EQ(call_tool_result("read_note", long_value), long_result);
  // Each quote takes two bytes once escaped, so a note of half the answer limit still gives an
  // answer past it, and the message names the note's size.
  Json quotes = {{"content", std::string(kMaxAnswerBytes / 2, '"')}, {"path", "q.md"}};
  EXPECT_EQ(call_tool_result("read_note", quotes).at("content").at(0).at("text"),
            R"({"error":{"code":"IO_ERROR","message":"笔记过大（4194304 字节），无法通过 MCP 读取"}})");
  // One string as long as the limit, plus the JSON around it, overflows; the size in the message
  // counts the whole compact answer, not only the string.
  Json listing = {{"notes", Json::array({std::string(kMaxAnswerBytes, 'n')})}};
  EXPECT_EQ(call_tool_result("list_notes", listing).at("content").at(0).at("text"),
            R"({"error":{"code":"IO_ERROR","message":"结果过大（8388622 字节），无法通过 MCP 发送"}})");

  Json failed = fault_tool_result(core::new_fault("APP_BUSY", "笔记库正在被另一操作使用"));
  EXPECT_EQ(failed.at("content").at(0).at("text"),
            R"({"error":{"code":"APP_BUSY","message":"笔记库正在被另一操作使用"}})");
  EXPECT_EQ(failed.at("isError"), true);

  // Null becomes an object holding only the two versions, an object's own mcpVersion is
  // overwritten while its other keys stay, and a value that is no object is returned unchanged.
  EXPECT_EQ(add_server_versions(nullptr), (Json{{"mcpVersion", core::kProgramVersion}, {"updateProtocol", 2}}));
  EXPECT_EQ(add_server_versions(Json{{"mcpVersion", "0.9"}, {"vault", "/v"}}),
            (Json{{"mcpVersion", core::kProgramVersion}, {"updateProtocol", 2}, {"vault", "/v"}}));
  EXPECT_EQ(add_server_versions("text"), "text");
}

// The test itself holds the session lock, so the server's call finds the vault busy and must tell
// apart a desktop program holding it from another tool server doing so.
TEST_F(ToolCalls, ALocalCallIsRefusedWhileTheSessionLockIsHeldElsewhere) {
  grant(root_ / "a");
  auto vault = core::canonical_vault(root_ / "a");
  ASSERT_TRUE(vault);
  {
    auto held = core::acquire_vault_lock(server_.config_dir, *vault, core::LockKey::kSession);
    ASSERT_TRUE(held);
    // Nobody listens on the agent socket: the holder is another tool server in a call.
    Json other = {{"code", "APP_UNAVAILABLE"}, {"message", "另一个 MCP 服务正在使用笔记库，请稍后重试"}};
    // Without a socket file at the agent path the holder is taken to be another tool server.
    EXPECT_EQ(error_of(call("get_status")), other);
    // A desktop program that listens, with no room left for one more caller.
    auto socket = core::agent_pipe_path(server_.config_dir);
    ASSERT_TRUE(socket);
    // With a listener whose queue is full, the holder is taken to be a desktop program that cannot
    // be reached, and writes are refused, not done offline.
    FullListener app(*socket);
    Json refused = {{"code", "APP_UNAVAILABLE"}, {"message", "App 持有笔记库但无法连接，禁止离线写入"}};
    EXPECT_EQ(error_of(call("get_status")), refused);
    EXPECT_EQ(error_of(call("create_note", {{"path", "new.md"}, {"content", "x"}, {"operationId", "op-new"}})), refused);
  }
  // The refused create left no file behind, and once the lock is dropped at the end of the block
  // the same call succeeds.
  EXPECT_FALSE(fs::exists(root_ / "a/new.md"));
  EXPECT_EQ(error_of(call("get_status")), nullptr);

  // A lock file that cannot be made is the failure it is, not a desktop program.
  fs::remove_all(server_.config_dir / "agent-locks");
  // A plain file where the lock folder should be makes creating the lock file fail with a
  // file-system error.
  root_.write("config/agent-locks", "");
  EXPECT_EQ(error_of(call("get_status")).at("code"), "IO_ERROR");
}

// Sixteen threads alternate reads with creates, each create using its own path and operationId;
// every one must succeed, so calls of one server wait their turn for the lock instead of being
// refused.
TEST_F(ToolCalls, ConcurrentCallsOfOneServerTakeTheLocalRoadInTurn) {
  grant(root_ / "a");
  std::vector<Json> results(16);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < results.size(); ++i) {
    callers.emplace_back([&, i] {
      results[i] = i % 2 ? call("read_note", {{"path", "note.md"}})
                         : call("create_note", {{"path", "n" + std::to_string(i) + ".md"},
                                                  {"content", "x"},
                                                  {"operationId", "op-" + std::to_string(i)}});
    });
  }
  for (auto& caller : callers) caller.join();
  for (const Json& result : results) EXPECT_EQ(error_of(result), nullptr) << result.dump();
}

TEST_F(ToolCalls, AGrantSavedAgainSinceTheGuardStopsTheLocalRoad) {
  grant(root_ / "a");
  auto vault = core::canonical_vault(root_ / "a");
  ASSERT_TRUE(vault);
  // The guard handed in names a grant generation that does not match the one saved, as if the
  // grant changed during the request, so the offline run stops before running the tool.
  auto ran = run_tool_offline(server_.config_dir, "get_status", Json::object(), {*vault, "an older generation"});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().code, "PERMISSION_DENIED");
  EXPECT_EQ(ran.error().message, "请求期间授权已经改变");
}

TEST(ExportCapabilities, EachRequestedOptionNeedsItsCapabilityToBeTrue) {
  const Json both = {{"exportCapabilities", {{"dateSection", true}, {"fileName", true}}}};
  const Json date_only = {{"exportCapabilities", {{"dateSection", true}, {"fileName", false}}}};
  struct Case {
    Json status;
    Json args;
    bool passes;
  };
  // A capability passes only when it is exactly true: the string "true" fails, a missing
  // exportCapabilities fails as soon as an option is asked for, and a status of null counts as
  // having none.
  for (const Case& c : std::vector<Case>{
           {both, {{"path", "a.md"}}, true},
           {Json::object(), {{"path", "a.md"}}, true},
           {both, {{"sectionDate", "2026-01-02"}, {"fileName", nullptr}}, true},
           {Json::object(), {{"sectionDate", "2026-01-02"}}, false},
           {nullptr, {{"fileName", "x"}}, false},
           {date_only, {{"sectionDate", "2026-01-02"}}, true},
           {date_only, {{"sectionDate", "2026-01-02"}, {"fileName", "x"}}, false},
           {date_only, {{"fileName", nullptr}}, false},
           {{{"exportCapabilities", {{"dateSection", "true"}}}}, {{"sectionDate", nullptr}}, false},
       }) {
    auto checked = check_export_capabilities(c.status, c.args);
    EXPECT_EQ(checked.has_value(), c.passes) << c.status.dump() << " " << c.args.dump();
    if (!checked) {
      EXPECT_EQ(checked.error().code, "EXPORT_CAPABILITY_UNAVAILABLE");
    }
  }
  // An option key counts as requested even when its value is null; only export_note is checked,
  // and only when it asks for an option.
  EXPECT_TRUE(needs_export_capability_check("export_note", {{"fileName", nullptr}}));
  EXPECT_FALSE(needs_export_capability_check("export_note", {{"path", "a.md"}}));
  EXPECT_FALSE(needs_export_capability_check("read_note", {{"fileName", "x"}}));
}

TEST_F(ToolCalls, AnExportWithAFileNamePassesTheCheckOnTheLocalRoad) {
  grant(root_ / "a");
  // On the local road a file name is an option that needs a capability, yet the export still
  // succeeds and writes a regular file at the path it returns.
  Json result = call("export_note", {{"path", "note.md"}, {"format", "zip"}, {"fileName", "笔记.zip"}});
  ASSERT_EQ(error_of(result), nullptr) << result.dump();
  EXPECT_TRUE(fs::is_regular_file(result.at("structuredContent").at("path").get<std::string>()));
}

}  // namespace
}  // namespace qvl::server
