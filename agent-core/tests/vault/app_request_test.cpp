/*
 * Tests `app_request`, which forwards a tool call to the desktop app over the agent pipe socket
 * and turns the reply into a value or a Fault. The request is a single compact JSON line with
 * sorted keys that carries the grant's generation and token. When no desktop listens, the call
 * goes to the local runner instead. Before either road, the grant is loaded and must be enabled
 * and match the pinned vault and generation, and the token is never written to a socket owned by
 * another user. The fixture stores an enabled grant for its own vault and pins it, and
 * `FakeDesktopSocket` plays the desktop app.
 */
#include "vault/app_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "vault/access.h"
#include "fake_desktop_socket.h"
#include "base/json_writer.h"
#include "vault/pipe_name.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

using testing::FakeDesktopSocket;

// A configuration folder with access on for a vault of its own, the pin a call admitted
// under that grant carries, and a local road that records whether it was taken.
class AppRequestTest : public ::testing::Test {
 protected:
  // The vault folder must exist before the grant is saved, because an enabled grant's vault is
  // checked. The pin carries the generation the save drew.
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "vault");
    Access grant = default_access();
    grant.enabled = true;
    grant.vault_path = (dir_ / "vault").string();
    access_ = save_access(config_, grant).value();
    pin_.emplace(VaultPin{canonical_vault(dir_ / "vault").value(), access_.generation});
    // The socket path is derived from the configuration folder; the desktop fakes listen there.
    socket_ = agent_pipe_path(config_).value();
  }

  // Passes an empty stop token, so these calls are never cancelled.
  Result<Json> call(std::string_view name, const Json& args, const PipeTimeLimits& limits = {}) {
    return app_request(config_, name, args, *pin_, local_, {}, limits);
  }

  // Serves one connection with `reply` and answers the call's outcome.
  Result<Json> answered_with(std::string reply, const PipeTimeLimits& limits = {}) {
    // The fake listens only for the duration of this helper, so each call meets a fresh
    // connection.
    FakeDesktopSocket desktop(socket_);
    desktop.serve({std::move(reply)});
    return call("read_note", Json{{"path", "a.md"}}, limits);
  }

  testing::TempDir dir_;
  std::filesystem::path config_ = dir_ / "config";
  Access access_;
  std::optional<VaultPin> pin_;
  std::filesystem::path socket_;
  int local_calls_ = 0;
  // Counts its calls and answers with the name and arguments. A value with "local" therefore shows
  // that the local road was taken, and the count shows it was not.
  LocalToolRunner local_ = [this](const std::filesystem::path& config_dir, std::string_view name,
                                  const Json& args, const VaultPin& pin) -> Result<Json> {
    ++local_calls_;
    EXPECT_EQ(config_dir, config_);
    EXPECT_EQ(pin.generation, access_.generation);
    return Json{{"local", std::string(name)}, {"args", args}};
  };
};

// The request line's keys are sorted at every depth, non-ASCII text goes out as is, and the line
// ends with one newline.
TEST_F(AppRequestTest, WritesOneCompactLineWithSortedKeys) {
  FakeDesktopSocket desktop(socket_);
  desktop.serve({R"({"ok":true,"value":{"text":"正文"}})" "\n"});
  auto value = call("read_note", Json{{"path", "笔记/a.md"}, {"b", Json{{"z", 1}, {"a", 2}}}});
  EXPECT_EQ(desktop.received(), R"({"args":{"b":{"a":2,"z":1},"path":"笔记/a.md"},"generation":")" +
                                    access_.generation + R"(","name":"read_note","token":")" +
                                    access_.token + "\"}\n");
  // The reply's `value` member becomes the answer.
  ASSERT_TRUE(value) << fault_to_string(value.error());
  EXPECT_EQ(*value, Json({{"text", "正文"}}));
  // A desktop that answered means the local runner is never called.
  EXPECT_EQ(local_calls_, 0);
}

// Covers the envelope rules. A missing value gives null, spaces and a missing final newline are
// accepted, and an error given as an object or a two-element array yields its code and message
// even when `ok` is not a boolean.
TEST_F(AppRequestTest, TurnsEveryReplyIntoAValueOrAFault) {
  struct Case {
    std::string reply;
    std::optional<Json> value;  // else the fault below
    Fault fault;
  };
  // Replies that are not a single JSON value: duplicate keys, trailing text, bad syntax, an empty
  // line or no answer at all.
  const Fault invalid{"APP_UNAVAILABLE", "App 返回无效响应"};
  // Valid JSON that is not a usable envelope, such as a non-boolean `ok` without an error, or an
  // error lacking a string code or message.
  const Fault failed{"APP_UNAVAILABLE", "App 请求失败"};
  for (const auto& c : std::vector<Case>{
           {"{\"ok\":true,\"value\":5}\n", Json(5), {}},
           {"{\"ok\":true}\n", Json(), {}},
           {" {\"value\":[1],\"ok\":true} \n", Json::array({1}), {}},
           {"{\"ok\":true,\"value\":\"end\"}", Json("end"), {}},  // closed without "\n"
           {"{\"error\":{\"code\":\"NOT_FOUND\",\"message\":\"笔记不存在\",\"more\":1},\"ok\":false}\n",
            std::nullopt, {"NOT_FOUND", "笔记不存在"}},
           {"{\"error\":[\"VERSION_CONFLICT\",\"已改变\"],\"ok\":false}\n", std::nullopt,
            {"VERSION_CONFLICT", "已改变"}},
           {"{\"error\":{\"code\":\"A\",\"message\":\"b\"},\"ok\":\"true\",\"value\":1}\n",
            std::nullopt, {"A", "b"}},
           {"{\"ok\":\"true\",\"value\":1}\n", std::nullopt, failed},
           {"{\"ok\":false}\n", std::nullopt, failed},
           {"{\"error\":{\"code\":\"NOT_FOUND\"},\"ok\":false}\n", std::nullopt, failed},
           {"{\"error\":{\"code\":1,\"message\":\"b\"},\"ok\":false}\n", std::nullopt, failed},
           {"[true]\n", std::nullopt, failed},
           {"{\"ok\":true} {}\n", std::nullopt, invalid},
           {"{\"ok\":true,\"ok\":true}\n", std::nullopt, invalid},
           {"{\"ok\":tru\n", std::nullopt, invalid},
           {"\n", std::nullopt, invalid},
           {"", std::nullopt, invalid},  // closed without answering
           {"{\"ok\":true,\"value\":\"\xff\"}\n", std::nullopt,
            {"APP_UNAVAILABLE", "stream did not contain valid UTF-8"}},
       }) {
    // Each case is served on its own connection.
    auto outcome = answered_with(c.reply);
    if (c.value) {
      ASSERT_TRUE(outcome) << c.reply << " -> " << fault_to_string(outcome.error());
      EXPECT_EQ(*outcome, *c.value) << c.reply;
    } else {
      ASSERT_FALSE(outcome) << c.reply << " -> " << outcome->dump();
      EXPECT_EQ(outcome.error(), c.fault) << c.reply;
    }
  }
}

// The boundary itself (a line of exactly the limit passes) is the socket client's own
// test, with a small limit.
TEST_F(AppRequestTest, RefusesAReplyLongerThanThePipeLineLimit) {
  // Builds a reply of exactly `size` bytes, newline included. The head takes 20 bytes and the tail
  // 3, so the value holds size − 23 'a's.
  auto reply_of_size = [](std::size_t size) {  // {"ok":true,"value":"aaa…"} and "\n"
    std::string head = "{\"ok\":true,\"value\":\"", tail = "\"}\n";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  };
  // Hundreds of mebibytes take a while on a loaded machine; the time limit is not what
  // is tested here.
  const PipeTimeLimits patient{.reply = std::chrono::minutes(10), .export_reply = std::chrono::minutes(10)};
  // A large note comes back on this road as it does on the local one.
  auto large = answered_with(reply_of_size(std::size_t{40} << 20), patient);
  ASSERT_TRUE(large) << fault_to_string(large.error());
  // 40 × 2^20 − 23 characters: the whole reply minus the envelope bytes.
  EXPECT_EQ(large->get_ref<const std::string&>().size(), (std::size_t{40} << 20) - 23);
  // One byte over the limit must be refused, not read into memory without bound.
  auto over = answered_with(reply_of_size(kPipeLineLimit + 1), patient);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), new_fault("IO_ERROR", "App 响应超过管道行长上限"));
}

// The desktop accepts the request but never replies, so only the reply time limit can end the
// call.
TEST_F(AppRequestTest, GivesUpOnASilentDesktopAtTheReplyLimit) {
  FakeDesktopSocket desktop(socket_);
  desktop.serve({.reply = "", .hold_open = true});
  // `get_status` is not an export, so the 50 ms reply limit applies, not the hour.
  PipeTimeLimits limits{.reply = std::chrono::milliseconds(50), .export_reply = std::chrono::hours(1)};
  auto outcome = call("get_status", Json::object(), limits);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            new_fault("APP_UNAVAILABLE", "App 响应超时；请检查操作记录，勿盲目重试"));
  // The request was sent in full before the time limit ran out.
  EXPECT_NE(desktop.received().find("\"name\":\"get_status\""), std::string::npos);
}

// A stop requested while the reply is awaited ends the call with a cancellation fault instead of
// waiting for a desktop that never answers.
TEST_F(AppRequestTest, ClosesTheConnectionWhenTheCallerGivesUp) {
  FakeDesktopSocket desktop(socket_);
  desktop.serve({.reply = "", .hold_open = true});
  std::stop_source stop;
  std::thread canceller([&] {
    desktop.received();  // the request is out; the client now waits for the reply
    stop.request_stop();
  });
  // No time limits are passed here, so only the stop request can end the wait.
  auto outcome = app_request(config_, "read_note", Json::object(), *pin_, local_, stop.get_token());
  canceller.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), new_fault("APP_UNAVAILABLE", "请求已取消"));
}

// `export_note` waits 120 seconds; the other calls shown wait 30.
TEST(ReplyTimeLimit, WaitsLongerOnlyForExports) {
  EXPECT_EQ(reply_time_limit("export_note"), std::chrono::seconds(120));
  EXPECT_EQ(reply_time_limit("read_note"), std::chrono::seconds(30));
  EXPECT_EQ(reply_time_limit("get_status"), std::chrono::seconds(30));
}

// A missing socket file and a stale one that refuses connections both fall back to the local
// runner.
TEST_F(AppRequestTest, TakesTheLocalRoadWhenNoDesktopListens) {
  std::filesystem::remove(socket_);
  Json args{{"path", "a.md"}};
  auto absent = call("read_note", args);
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, Json({{"local", "read_note"}, {"args", args}}));

  ::close(testing::listen_at(socket_));  // a stale socket file: connection refused
  auto stale = call("list_notes", Json::object());
  ASSERT_TRUE(stale);
  EXPECT_EQ((*stale)["local"], "list_notes");
  // Once for the missing socket and once for the stale one.
  EXPECT_EQ(local_calls_, 2);
  std::filesystem::remove(socket_);
}

// Each refusal must come before any connection or local run. A wrong generation, another vault, a
// disabled grant and a broken grant file are all refused, and the local runner is never called.
TEST_F(AppRequestTest, ChecksTheGrantBeforeAnythingIsSent) {
  std::filesystem::remove(socket_);  // a call that got past the checks would run locally
  auto other = canonical_vault(dir_.path()).value();
  auto refused = [&](const VaultPin& pin) {
    return app_request(config_, "read_note", Json::object(), pin, local_);
  };
  const Fault changed{"PERMISSION_DENIED", "请求期间授权或笔记库已改变"};
  // A pin whose generation differs from the stored grant's is refused.
  EXPECT_EQ(refused(VaultPin{pin_->vault, "another-generation"}).error(), changed);
  // A pin naming a different canonical vault is refused even with the right generation.
  EXPECT_EQ(refused(VaultPin{other, access_.generation}).error(), changed);

  Access off = access_;
  off.enabled = false;
  // Saving draws a new generation, so the pin below matches it and the refusal comes only from
  // access being off.
  Access saved_off = save_access(config_, off).value();
  EXPECT_EQ(refused(VaultPin{pin_->vault, saved_off.generation}).error(),
            new_fault("PERMISSION_DENIED", "请先在 App 的 AI 工具接入中授权"));

  // A grant file that no longer parses gives CONFIG_ERROR before anything is sent.
  dir_.write("config/agent-access.json", "{");
  EXPECT_EQ(refused(*pin_).error().code, "CONFIG_ERROR");
  EXPECT_EQ(local_calls_, 0);
}

// Runs as root only, since the fake desktop must listen as uid 65534 to own the socket as another
// user.
TEST_F(AppRequestTest, NeverSendsTheTokenToAnotherUsersSocket) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the fake desktop socket as another user";
  }
  auto listener = testing::listen_as_other_user(socket_, 65534);
  ASSERT_GT(listener.pid, 0) << "the fake desktop could not drop to uid 65534";
  auto outcome = call("read_note", Json{{"path", "a.md"}});
  // Starts at 255 so that a missing report is not mistaken for the expected 0.
  unsigned char received = 255;
  // The listener reports one byte over a pipe; 0 means nothing reached it.
  EXPECT_EQ(::read(listener.report, &received, 1), 1);
  testing::stop_listener(listener);
  std::filesystem::remove(socket_);

  // The call is refused and never falls back to the local runner.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            new_fault("PERMISSION_DENIED", "App 连接端点不属于当前用户，已拒绝发送授权"));
  EXPECT_EQ(received, 0);
  EXPECT_EQ(local_calls_, 0);
}

}  // namespace
}  // namespace qvl::core
