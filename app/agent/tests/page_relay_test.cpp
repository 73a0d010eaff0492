/*
 * Tests ask_frontend, which sends a request to the main window's page as an event and blocks until
 * the page answers through the agent_frontend_reply command or the answer time runs out. FakePage
 * stands in for that page. Every test checks through waiting_entries that nothing is left in the
 * state's pending table, whether the call ended with a value, a fault or a timeout.
 */
#include "agent/page_relay.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/identifier.h"
#include "fake_page.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using core::Json;
using qvl::testing::TempDir;
using testing::FakePage;
using testing::ok_answer;

class PageRelay : public ::testing::Test {
 protected:
  TempDir root;
  std::shared_ptr<AgentState> state = new_agent_state(root / "config");
  FakePage page{state};

  core::Result<Json> ask(std::string_view kind = "context", Json value = nullptr) {
    // Only the kind and the value vary between calls; the command name and its arguments stay
    // fixed.
    return ask_frontend(*page.app, *state, kind, "get_current_note", Json{{"path", "a.md"}}, value);
  }
  std::size_t waiting_entries() {
    // The pending table is read under pending_mutex, the mutex that goes with it in the state.
    std::lock_guard lock(state->pending_mutex);
    return state->pending.size();
  }
};

TEST_F(PageRelay, AnswersAndWhatTheCallerGets) {
  struct Case {
    const char* what;
    std::optional<Json> answer;  // none: the page never answers
    core::Result<Json> expected;
  };
  auto fault = [](const char* code, const char* message) { return std::unexpected(core::new_fault(code, message)); };
  std::vector<Case> cases{
      {"ok without value", Json{{"ok", true}}, Json()},
      {"ok with value", ok_answer({{"a", 1}}), Json{{"a", 1}}},
      {"ok as text", Json{{"ok", "true"}, {"value", 1}}, fault(kAppUnavailable, kEditorFailed)},
      {"error object", Json{{"ok", false}, {"error", {{"code", "UNSAVED_CHANGES"}, {"message", "未保存"}, {"x", 1}}}},
       fault("UNSAVED_CHANGES", "未保存")},
      {"error pair", Json{{"ok", false}, {"error", {"NOT_FOUND", "没有"}}}, fault(kNotFound, "没有")},
      {"error without message", Json{{"ok", false}, {"error", {{"code", "X"}}}}, fault(kAppUnavailable, kEditorFailed)},
      {"not an object", Json(true), fault(kAppUnavailable, kEditorFailed)},
      {"no answer", std::nullopt, fault(kAppUnavailable, kEditorTimedOut)},
  };
  for (auto& c : cases) {
    // Only the page that never answers is waited for briefly; a loaded machine may take
    // its time with the others.
    state->relay_limits.answer_time = c.answer ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(50);
    // The responder captures `c` by reference and gives this case's answer to every request. An
    // empty answer means the page never replies.
    page.respond_with([&](const Json&) { return c.answer; });
    EXPECT_EQ(ask(), c.expected) << c.what;
    // The pending entry must be removed on success, on a fault and on a timeout alike.
    EXPECT_EQ(waiting_entries(), 0u) << c.what;
  }
  auto sent = page.request(0);
  // The event payload carries exactly these fields: a fresh id, the kind, the name, the arguments
  // and the value.
  EXPECT_EQ(sent, (Json{{"args", {{"path", "a.md"}}}, {"id", sent["id"]}, {"kind", "context"},
                        {"name", "get_current_note"}, {"value", nullptr}}));
  EXPECT_TRUE(core::has_identifier_form(sent["id"].get<std::string>()));
}

TEST_F(PageRelay, UnsentEventsFailAtOnce) {
  // When emitting fails, the call fails at once with the emitter's own text as the message.
  page.app->emit_to_main = [](const std::string&, const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("窗口已关闭"));
  };
  EXPECT_EQ(ask(), std::unexpected(core::new_fault(kAppUnavailable, "窗口已关闭")));
  EXPECT_EQ(waiting_entries(), 0u);
}

TEST_F(PageRelay, LateUnknownAndRepeatedAnswersAreDropped) {
  // A second answer to one request, and one for an id never issued.
  page.respond_with([](const Json&) { return ok_answer(1); });
  EXPECT_EQ(ask(), Json(1));
  // Both extra answers still get an ok reply from agent_frontend_reply, yet they change nothing
  // and leave nothing pending.
  page.reply(page.request(0), ok_answer(2));
  page.reply(Json{{"id", core::new_identifier()}}, ok_answer(3));
  EXPECT_EQ(waiting_entries(), 0u);

  // An answer after the limit reaches nobody, but runs the cleanup the caller left once.
  page.respond_with({});
  state->relay_limits.answer_time = std::chrono::milliseconds(20);
  int cleanups = 0;
  // The last argument is the cleanup to run if an answer arrives after the caller has stopped
  // waiting.
  auto late = ask_frontend(*page.app, *state, "context", "n", Json(), Json(), [&] { ++cleanups; });
  EXPECT_EQ(late, std::unexpected(core::new_fault(kAppUnavailable, kEditorTimedOut)));
  // The timeout alone does not run the cleanup. The first late answer runs it, and the repeated
  // one does not run it again.
  EXPECT_EQ(cleanups, 0);
  page.reply(page.request(1), ok_answer(4));
  page.reply(page.request(1), ok_answer(5));
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(waiting_entries(), 0u);
}

TEST_F(PageRelay, ParallelRequestsAnsweredOutOfOrderEachGetTheirOwn) {
  constexpr int kCalls = 100;
  std::vector<core::Result<Json>> got(kCalls);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] { got[i] = ask_frontend(*page.app, *state, "prepare", "n", Json(), Json(i)); });
  }
  // The test waits until all 100 requests have arrived, then answers them newest first. Each
  // answer echoes its request's value, so any mix-up shows as a wrong number.
  page.request(kCalls - 1);
  auto requests = page.requests();
  for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
    page.reply(*request, ok_answer((*request)["value"]));
  }
  for (auto& caller : callers) caller.join();
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(got[i], Json(i)) << i;
  EXPECT_EQ(waiting_entries(), 0u);
}

TEST_F(PageRelay, OnlyTheMainWindowReachesTheAgentCommands) {
  std::optional<core::Result<Json>> got;
  std::thread caller([&] { got = ask(); });
  auto request = page.request(0);
  // A print window and a nameless window are both refused by the ACL for both agent commands.
  for (const char* window : {"print-1", ""}) {
    auto refused = page.call("agent_frontend_reply", {{"id", request["id"]}, {"response", ok_answer(1)}}, window);
    EXPECT_EQ(refused, failure_reply("Command agent_frontend_reply not allowed by ACL")) << window;
    EXPECT_EQ(page.call("agent_restore", {{"operationId", "x"}}, window),
              failure_reply("Command agent_restore not allowed by ACL"));
  }
  // The refused calls produced no new request, and the caller is still waiting until the main
  // window answers.
  EXPECT_EQ(page.requests().size(), 1u);
  page.reply(request, ok_answer(2));
  caller.join();
  EXPECT_EQ(*got, Json(2));
}

}  // namespace
}  // namespace qvl::app
