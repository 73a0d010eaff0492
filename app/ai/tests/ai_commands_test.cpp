// Runs under run-with-keyring: the settings keep their key in a private Secret Service,
// and the chat service is the tests' own loopback server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "ai/assist_prompts.h"
#include "chat_completions_server.h"
#include "page_command_call.h"
#include "program/register_commands.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using core::Json;
using testing::ChatCompletionsServer;

// Each test gets a fresh configuration folder, a fresh registry, and a loopback server scripted
// with one answer. The assertions below look for that answer's model, its space-padded content and
// its usage counts.
class AiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto desktop = register_desktop_commands(app_context_on(dir_.path() / "config"));
    ASSERT_TRUE(desktop) << desktop.error();
    registry_ = *desktop;
    server_.script({Json{{"body", R"({"model":"served","choices":[{"message":{"content":" 答案 "},"finish_reason":"stop"}],)"
                                  R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})"}}});
  }

  // Saves through the page command itself, so the key and file take the same path as the settings
  // page's.
  void configure(std::string model) {
    Json config = {{"enabled", true},  {"provider", "openai"}, {"baseUrl", server_.base_url()},
                   {"apiKey", "sk-1"}, {"model", model},       {"timeoutMs", 10000}};
    ASSERT_EQ(call("save_ai_config", {{"config", config}}), success_reply("null"));
  }
  CommandReply call(std::string name, Json payload = Json::object()) {
    return call_page_command(*registry_, std::move(name), std::move(payload));
  }
  // Only the most recent request body is checked. An empty request list fails the test and yields
  // null.
  Json last_body() {
    auto requests = server_.requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? Json() : Json::parse(requests.back().body);
  }

  testing::TempDir dir_;
  ChatCompletionsServer server_;
  std::shared_ptr<CommandRegistry> registry_;
};

TEST_F(AiCommands, TestConnectionChecksTheSettingsBeforeSending) {
  // Before any save the AI settings are off, so the command refuses and nothing reaches the
  // server.
  auto off = call("test_ai_connection");
  EXPECT_EQ(off, failure_reply("AI 功能未启用，请先在设置中开启"));
  EXPECT_TRUE(server_.requests().empty());

  configure("gpt-4o-mini");
  auto ok = call("test_ai_connection");
  ASSERT_TRUE(ok.ok) << ok.json;
  Json result = Json::parse(ok.json);
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["model"], "served");
  // The reply keeps the content untrimmed, spaces included.
  EXPECT_EQ(result["message"], " 答案 ");
  EXPECT_TRUE(result["latencyMs"].is_number_unsigned());
  // The reply's key order is fixed: ok, model, then latencyMs.
  EXPECT_TRUE(ok.json.starts_with(R"({"ok":true,"model":"served","latencyMs":)")) << ok.json;
  EXPECT_EQ(last_body().dump(),
            R"({"max_tokens":8,"messages":[{"content":"Reply with exactly: ok","role":"user"}],"model":"gpt-4o-mini",)"
            R"("stream":false,"temperature":0.7})");

  // A reasoning model refuses "max_tokens"; the test leaves it out.
  configure("o3-mini");
  ASSERT_TRUE(call("test_ai_connection").ok);
  // A reasoning model's probe body has no max_tokens.
  EXPECT_FALSE(last_body().contains("max_tokens"));
}

TEST_F(AiCommands, AssistSendsThePromptsOfEachAction) {
  configure("gpt-4o-mini");
  const Json request = {{"markdown", " # 标题\n正文 "}, {"selection", " 正文 "}, {"noteTitle", "标题"},
                        {"instruction", "写成诗"}, {"maxTokens", 0}};
  // "Other" exercises the default task. Every action shares the same user content because the
  // selection is non-blank.
  for (const char* action : {"summarize", "polish", "translate", "custom", "architecture_diagram_spec", "Other"}) {
    Json sent = request;
    sent["action"] = action;
    auto reply = call("ai_assist", {{"request", sent}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, std::string(R"({"action":")") + action +
                              R"(","content":" 答案 ","model":"served","usage":{"promptTokens":3,"completionTokens":2,"totalTokens":5}})");

    AiAssistRequest decoded;
    decoded.action = action;
    decoded.markdown = " # 标题\n正文 ";
    decoded.selection = " 正文 ";
    decoded.note_title = "标题";
    decoded.instruction = "写成诗";
    Json body = last_body();
    // The expected system prompt comes from build_assist_system_prompt itself, so this checks that
    // the request reaches it. The user content shows both the note and the selection trimmed.
    EXPECT_EQ(body["messages"], (Json::array({{{"role", "system"}, {"content", build_assist_system_prompt(decoded)}},
                                              {{"role", "user"},
                                               {"content", "笔记全文（供参考）：\n# 标题\n正文\n\n---\n\n请处理以下选区：\n正文"}}})))
        << action;
    // maxTokens 0 is passed through as a limit of 0, not dropped.
    EXPECT_EQ(body["max_tokens"], 0) << action;
  }

  // A request without markdown is refused, and the error names that field.
  auto refused = call("ai_assist", {{"request", {{"action", "polish"}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("markdown"), std::string::npos) << refused.json;
}

TEST_F(AiCommands, ChatCompletionAnswersTheResultRecord) {
  configure("gpt-4o-mini");
  // An answer without model, finish_reason or usage: the reply falls back to the sent model and
  // reports nulls.
  server_.script({Json{{"body", R"({"choices":[{"message":{"content":"hi"}}]})"}}});
  auto reply = call("chat_completion", {{"request", {{"messages", {{{"role", "user"}, {"content", "hello"}}}}, {"temperature", 0.2}}}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, R"({"content":"hi","model":"gpt-4o-mini","finishReason":null,"usage":null})");
  // 0.2 goes out as 0.2, not as the float's binary expansion, through decimal_of.
  EXPECT_EQ(last_body()["temperature"].dump(), "0.2");
}

TEST_F(AiCommands, ACancelEndsTheRequestItNames) {
  configure("gpt-4o-mini");
  // The delay keeps the answer pending long enough for a cancel to arrive mid-request.
  server_.script({Json{{"delay", 60}, {"body", R"({"choices":[{"message":{"content":"late"}}]})"}}});
  // The cancel may reach the program before or after the request it names.
  for (bool cancel_first : {false, true}) {
    const std::string id = cancel_first ? "assist-2" : "assist-1";
    if (cancel_first) {
      // A cancel that arrives before its request must still end that request once it starts.
      ASSERT_EQ(call("cancel_ai_request", {{"requestId", id}}), success_reply("null"));
    }
    const std::size_t before = server_.requests().size();
    std::thread canceller([&] {
      if (cancel_first) return;
      while (server_.requests().size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(call("cancel_ai_request", {{"requestId", id}}), success_reply("null"));
    });
    auto reply = call("ai_assist", {{"request", {{"action", "polish"}, {"markdown", "# a"}}}, {"requestId", id}});
    canceller.join();
    EXPECT_EQ(reply, failure_reply("AI 请求已取消")) << cancel_first;
  }
  // Another request is not touched by those cancels.
  server_.script({Json{{"body", R"({"choices":[{"message":{"content":"fine"}}]})"}}});
  // A request with a different id is not affected by the earlier cancels.
  auto other = call("ai_assist", {{"request", {{"action", "polish"}, {"markdown", "# a"}}}, {"requestId", "assist-3"}});
  ASSERT_TRUE(other.ok) << other.json;
}

}  // namespace
}  // namespace qvl::app
