/*
 * Tests request_chat_completion against a local ChatCompletionsServer, which replays scripted
 * answers in order and records each request it receives. The cases cover model fallbacks for kimi
 * providers, how each kind of failure is worded, time limits, stopping through a stop_token, and
 * which URL schemes are allowed. The helpers chat_time_limit, kimi_fallback_models and
 * is_model_permission_error are checked on their own at the end.
 */
#include "ai/chat_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/json_writer.h"
#include "chat_completions_server.h"

namespace qvl::app {
namespace {

using core::Json;
using testing::ChatCompletionsServer;

AiConfig config_for(const ChatCompletionsServer& server, std::string provider, std::string model) {
  AiConfig config;
  config.enabled = true;
  config.provider = std::move(provider);
  config.base_url = server.base_url();
  // The blanks around the key show that it is trimmed before it is sent in the Authorization
  // header.
  config.api_key = "  sk-test-1234567890 ";
  config.model = std::move(model);
  config.timeout_ms = 1000;  // raised to the 5000 ms floor
  return config;
}

ChatCompletionRequest hello() {
  ChatCompletionRequest request;
  request.messages = {{"user", "hi"}};
  return request;
}

// A script entry gives a status and a body; other entries use delay, stall or body_base64 to shape
// the answer.
Json answer(int status, std::string body) { return Json{{"status", status}, {"body", std::move(body)}}; }

// A 404 whose message names the model: the form the client treats as a refusal of that model.
Json model_refused(const std::string& model) {
  return answer(404, Json{{"error", {{"message", "Not found the model " + model + " or Permission denied"}}}}.dump());
}

std::vector<std::string> sent_models(const ChatCompletionsServer& server) {
  std::vector<std::string> models;
  for (const auto& request : server.requests()) models.push_back(Json::parse(request.body)["model"]);
  return models;
}

// Appended to model-refusal errors to suggest other models; it is left out when the message
// already names moonshot-v1-auto.
const std::string kHint =
    "\n\n提示：若使用 Kimi，可在设置 → AI 中将模型改为 moonshot-v1-auto 或 moonshot-v1-8k；kimi-k2.5 需在 Moonshot "
    "控制台单独开通。";

TEST(RequestChatCompletion, WalksTheKimiFallbacksOnModelRefusals) {
  ChatCompletionsServer server;
  server.script({model_refused("kimi-k2.5"), model_refused("moonshot-v1-auto"), model_refused("moonshot-v1-8k"),
                 answer(200, R"({"choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})")});
  // Each refusal moves the kimi provider on to the next fallback, giving four requests before the
  // fifth, successful answer.
  auto result = request_chat_completion(config_for(server, "kimi", "kimi-k2.5"), hello());
  ASSERT_TRUE(result) << core::fault_to_string(result.error());
  EXPECT_EQ(result->content, "ok");
  EXPECT_EQ(result->model, "kimi-k2-turbo-preview");  // the answer named none: the one sent
  EXPECT_EQ(sent_models(server),
            (std::vector<std::string>{"kimi-k2.5", "moonshot-v1-auto", "moonshot-v1-8k", "kimi-k2-turbo-preview"}));
  // Every attempt posts to the base path plus /chat/completions, with the trimmed key as a Bearer
  // token.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test-1234567890");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  }

  ChatCompletionsServer last;
  last.script({model_refused("x")});
  // The chosen model is matched to the list without case, so it is not tried again; after three
  // refusals the last error is reported with the hint.
  auto refused = request_chat_completion(config_for(last, "moonshot", "Moonshot-V1-Auto"), hello());
  ASSERT_FALSE(refused);
  EXPECT_EQ(sent_models(last), (std::vector<std::string>{"Moonshot-V1-Auto", "moonshot-v1-8k", "kimi-k2-turbo-preview"}));
  EXPECT_EQ(core::fault_to_string(refused.error()), "HTTP 404: Not found the model x or Permission denied" + kHint);
}

TEST(RequestChatCompletion, EndsAtOnceOnOtherFailures) {
  struct Case {
    const char* what;
    std::string provider;
    Json answer;
    std::string error;
    std::size_t attempts;
  } cases[] = {
      {"openai 404 naming the model gets the hint, no fallback", "openai", model_refused("gpt-x"),
       "HTTP 404: Not found the model gpt-x or Permission denied" + kHint, 1},
      {"a hint already given", "openai", model_refused("moonshot-v1-auto"),
       "HTTP 404: Not found the model moonshot-v1-auto or Permission denied", 1},
      {"kimi 404 of another kind", "kimi", answer(404, R"({"error":{"message":"no such route"}})"),
       "HTTP 404: no such route", 1},
      {"kimi 401", "kimi", answer(401, R"({"error":{"message":"Invalid Authentication"}})"),
       "HTTP 401: Invalid Authentication", 1},
      {"a proxy's page", "custom", answer(502, "<html>Bad Gateway</html>"), "HTTP 502: <html>Bad Gateway</html>", 1},
      {"an error page is cut to its title", "custom",
       answer(500, "<!DOCTYPE html>\n<HTML><head><meta charset=utf-8><TITLE> 500 服务器内部错误 </TITLE></head><body>" +
                       std::string(3000, 'x') + "</body></html>"),
       "HTTP 500: 500 服务器内部错误", 1},
      {"empty choices", "custom", answer(200, R"({"choices":[]})"), "API 响应缺少 choices", 1},
      {"a redirect without a body", "custom", answer(307, ""),
       "HTTP 307: Temporary Redirect（AI 请求不跟随重定向，请在设置中把接口地址改为服务的最终地址，例如 http 改为 https）", 1},
      {"a failure without a body", "custom", answer(503, " \n"), "HTTP 503: Service Unavailable（服务器没有给出说明）", 1},
      {"custom routed as kimi has no fallbacks", "custom", model_refused("m"),
       "HTTP 404: Not found the model m or Permission denied" + kHint, 1},
  };
  // One server serves every case, so attempts are counted as the growth of its request log.
  ChatCompletionsServer server;
  for (const auto& c : cases) {
    server.script({c.answer});
    const std::size_t before = server.requests().size();
    AiConfig config = config_for(server, c.provider, "m");
    // Custom cases use an address containing moonshot; the last case shows that such an address
    // still gets only one attempt.
    if (c.provider == "custom") config.base_url = server.base_url("/moonshot/v1");
    auto result = request_chat_completion(config, hello());
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(core::fault_to_string(result.error()), c.error) << c.what;
    EXPECT_EQ(server.requests().size() - before, c.attempts) << c.what;
  }
}

TEST(RequestChatCompletion, ReportsBrokenAnswersAndTimeOuts) {
  ChatCompletionsServer server;
  // Scripts one answer, sends the request and returns the error text, or empty text if the request
  // wrongly succeeds.
  auto fails_with = [&](Json scripted) -> std::string {
    server.script({std::move(scripted)});
    auto result = request_chat_completion(config_for(server, "openai", "m"), hello());
    EXPECT_FALSE(result);
    return result ? std::string() : core::fault_to_string(result.error());
  };
  EXPECT_TRUE(fails_with(answer(200, R"({"model":"m"})")).starts_with("解析 API 响应失败: missing field `choices`"));
  EXPECT_TRUE(fails_with(answer(200, "not json")).starts_with("解析 API 响应失败: "));
  // The setting is named by the label the person sees.
  EXPECT_EQ(fails_with(Json{{"delay", 7}, {"body", "{}"}}), "请求超时，请检查网络，或在设置 → AI 中增大「请求超时」");
  // A body that stalls partway ends as a read failure, not as the timeout message.
  EXPECT_TRUE(fails_with(Json{{"stall", 7}, {"body", std::string(100, ' ')}}).starts_with("读取响应失败: "));

  const std::string page(5000, 'x');
  // A long body is quoted only up to its first 2048 characters.
  EXPECT_EQ(fails_with(answer(500, page)), "HTTP 500: " + page.substr(0, 2048));
  // Invalid UTF-8 becomes U+FFFD in the quoted body.
  EXPECT_EQ(fails_with(Json{{"status", 500}, {"body_base64", "YWL/Yw=="}}), "HTTP 500: ab\uFFFDc");

  AiConfig nowhere = config_for(server, "openai", "m");
  // Nothing is expected to answer on port 1, so the connection fails and the error carries the
  // network prefix.
  nowhere.base_url = "http://127.0.0.1:1/v1";
  auto refused = request_chat_completion(nowhere, hello());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::fault_to_string(refused.error()).starts_with("网络请求失败: ")) << core::fault_to_string(refused.error());
}

TEST(RequestChatCompletion, ReadsTheFirstChoiceAndTheUsage) {
  ChatCompletionsServer server;
  server.script({answer(200, R"({"model":"served","choices":[{"message":{"content":null}},{"message":{"content":"2"}}],)"
                             R"("usage":{"prompt_tokens":5}})")});
  ChatCompletionRequest request = hello();
  request.model = "   ";
  // The first choice is used even though its content is null, which gives empty content, and the
  // second choice is ignored. The model named in the answer replaces the one sent. A blank request
  // model falls back to the configured one. Missing usage counts become 0 and a missing finish
  // reason becomes null.
  auto result = request_chat_completion(config_for(server, "openai", "configured"), request);
  ASSERT_TRUE(result) << core::fault_to_string(result.error());
  EXPECT_EQ(core::compact_json(chat_completion_result_to_value(*result)),
            R"({"content":"","model":"served","finishReason":null,"usage":{"promptTokens":5,"completionTokens":0,"totalTokens":0}})");
  EXPECT_EQ(sent_models(server), (std::vector<std::string>{"configured"}));
}

TEST(RequestChatCompletion, SendsOverPlainHttpToAServiceOnTheNetworkButOverNoOtherScheme) {
  ChatCompletionsServer server;
  server.script({answer(200, R"({"choices":[{"message":{"content":"ok"}}]})")});
  AiConfig config = config_for(server, "custom", "m");
  // 0.0.0.0 reaches the tests' server on this machine, but is no loopback name: it stands
  // for a self-hosted service elsewhere on the network.
  config.base_url = "http://0.0.0.0:" + server.base_url().substr(server.base_url().rfind(':') + 1);
  auto sent = request_chat_completion(config, hello());
  ASSERT_TRUE(sent) << core::fault_to_string(sent.error());
  EXPECT_EQ(sent->content, "ok");
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sk-test-1234567890");

  config.base_url = "ftp://api.example.com/v1";
  auto refused = request_chat_completion(config, hello());
  ASSERT_FALSE(refused);
  // Only the scheme is checked here: plain http passed, but ftp is refused.
  EXPECT_EQ(core::fault_to_string(refused.error()), "API Base URL 必须使用 https");

  config.enabled = false;
  auto off = request_chat_completion(config, hello());
  ASSERT_FALSE(off);
  // With ftp still set, the disabled error is the one given, so enabled is checked before the
  // scheme.
  EXPECT_EQ(core::fault_to_string(off.error()), "AI 功能未启用，请先在设置中开启");
}

TEST(RequestChatCompletion, AStopEndsTheTransferAtOnce) {
  ChatCompletionsServer server;
  server.script({Json{{"delay", 60}, {"body", R"({"choices":[{"message":{"content":"late"}}]})"}}});
  AiConfig config = config_for(server, "openai", "m");
  // The raised limit makes sure it is the stop, not the time-out, that ends the 60 s wait.
  config.timeout_ms = 120000;
  std::stop_source stop;
  std::thread canceller([&] {
    // Once the request is under way: the server has recorded it.
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  auto result = request_chat_completion(config, hello(), stop.get_token());
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(core::fault_to_string(result.error()), kAiRequestCancelled);

  // A stop asked for before the request leaves nothing sent.
  const std::size_t before = server.requests().size();
  // The token is already stopped, so the call returns before anything is sent.
  auto stopped = request_chat_completion(config, hello(), stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(core::fault_to_string(stopped.error()), kAiRequestCancelled);
  EXPECT_EQ(server.requests().size(), before);
}

TEST(ChatTimeLimit, KeepsTheConfiguredTimeOutBetweenItsBounds) {
  // A file may hold any number; no request waits for hours, none less than 5 s.
  for (auto [configured, limit] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
           {0, 5000}, {1000, 5000}, {5001, 5001}, {60000, 60000}, {600000, 600000}, {600001, 600000},
           {std::uint64_t(1) << 62, 600000}}) {
    // Values are clamped to 5000–600000 ms; 2^62 shows that very large inputs do not overflow.
    EXPECT_EQ(chat_time_limit(configured).count(), limit) << configured;
  }
}

TEST(KimiFallbackModels, LeaveOutTheChosenModel) {
  // The three fallbacks keep their order, and the chosen model, matched after trimming and folding
  // case, is left out.
  EXPECT_EQ(kimi_fallback_models(" MOONSHOT-V1-8K "), (std::vector<std::string>{"moonshot-v1-auto", "kimi-k2-turbo-preview"}));
  EXPECT_EQ(kimi_fallback_models("kimi-k2.5").size(), 3u);
  // Only a 404 whose message mentions the model counts, matched without case; a 403, or a 404
  // about a route, does not.
  EXPECT_TRUE(is_model_permission_error(404, "HTTP 404: MODEL gone"));
  EXPECT_FALSE(is_model_permission_error(403, "model"));
  EXPECT_FALSE(is_model_permission_error(404, "route"));
}

}  // namespace
}  // namespace qvl::app
