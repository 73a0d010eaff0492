/*
 * Checks the chat request path for each provider profile. resolve_request_profile turns a provider
 * name, base URL, model and optional temperature into a profile, and build_chat_request_body turns
 * messages, max tokens and that profile into JSON, which is compared as compact text. The expected
 * bodies list their keys in sorted order, nested ones included, so any change to how the writer
 * orders keys fails every case. A second test pins the endpoint built from the normalised base
 * URL, and a third pins the inputs chat_completion_request_from_value refuses.
 */
#include "ai/chat_request.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace qvl::app {
namespace {

using core::Json;

// When no profile resolves it returns an empty string, so the case fails against its own expected
// body instead of dereferencing an empty result; EXPECT_TRUE names the provider in that failure.
// The default single user "hi" turn matches the `messages` fragment the cases splice in.
std::string body_of(const char* provider, const char* url, const char* model, std::optional<float> temperature,
                    std::optional<std::uint32_t> max_tokens, std::vector<ChatMessage> messages = {{"user", "hi"}}) {
  auto profile = resolve_request_profile(provider, url, model, temperature);
  EXPECT_TRUE(profile) << provider;
  if (!profile) return {};
  return core::compact_json(build_chat_request_body(model, messages, max_tokens, *profile));
}

// Each row states one model's rules. kimi-k2.5 sends temperature 0.6 although 0.2 was asked, and
// adds the disabled thinking object and top_p 0.95. moonshot-v1-8k keeps an asked 0.2 and
// otherwise defaults to 0.6. o3-mini, o1, deepseek-reasoner and deepseek-r1 send no temperature at
// all. max_tokens appears only when given, even when it is 0.
TEST(ChatRequestBody, MatchesTheProviderProfilesByteForByte) {
  const std::string messages = R"("messages":[{"content":"hi","role":"user"}])";
  struct Case {
    const char* provider;
    const char* url;
    const char* model;
    std::optional<float> temperature;
    std::optional<std::uint32_t> max_tokens;
    // In the custom " Kimi-K2.5 " row the model gets the kimi-k2.5 rules despite its spaces and
    // capitals, yet the body carries the name exactly as given.
    std::string body;
  } cases[] = {
      {"kimi", "https://api.moonshot.cn/v1", "kimi-k2.5", 0.2f, 8,
       R"({"max_tokens":8,)" + messages +
           R"(,"model":"kimi-k2.5","stream":false,"temperature":0.6,"thinking":{"type":"disabled"},"top_p":0.95})"},
      {"kimi", "https://api.moonshot.cn/v1", "moonshot-v1-8k", std::nullopt, std::nullopt,
       "{" + messages + R"(,"model":"moonshot-v1-8k","stream":false,"temperature":0.6,"top_p":0.95})"},
      {"kimi", "https://api.moonshot.cn/v1", "moonshot-v1-8k", 0.2f, std::nullopt,
       "{" + messages + R"(,"model":"moonshot-v1-8k","stream":false,"temperature":0.2,"top_p":0.95})"},
      {"openai", "https://api.openai.com/v1", "o3-mini", 0.2f, 0,
       R"({"max_tokens":0,)" + messages + R"(,"model":"o3-mini","stream":false})"},
      {"openai", "https://api.openai.com/v1", "gpt-4o-mini", std::nullopt, std::nullopt,
       "{" + messages + R"(,"model":"gpt-4o-mini","stream":false,"temperature":0.7})"},
      {"deepseek", "https://api.deepseek.com", "deepseek-reasoner", 0.5f, std::nullopt,
       "{" + messages + R"(,"model":"deepseek-reasoner","stream":false,"thinking":{"type":"disabled"}})"},
      {"deepseek", "https://api.deepseek.com", "deepseek-chat", std::nullopt, std::nullopt,
       "{" + messages + R"(,"model":"deepseek-chat","stream":false,"temperature":1.0,"thinking":{"type":"disabled"}})"},
      {"zhipu", "https://open.bigmodel.cn/api/paas/v4", "glm-4-flash", std::nullopt, std::nullopt,
       "{" + messages + R"(,"model":"glm-4-flash","stream":false,"temperature":0.7,"top_p":0.7})"},
      {"custom", "http://127.0.0.1:1", " Kimi-K2.5 ", 0.2f, std::nullopt,
       "{" + messages + R"(,"model":" Kimi-K2.5 ","stream":false,"temperature":0.6,"thinking":{"type":"disabled"},"top_p":0.95})"},
      {"custom", "http://127.0.0.1:1", "deepseek-r1", std::nullopt, std::nullopt,
       "{" + messages + R"(,"model":"deepseek-r1","stream":false,"thinking":{"type":"disabled"}})"},
      {"custom", "http://127.0.0.1:1", "o1", std::nullopt, std::nullopt, "{" + messages + R"(,"model":"o1","stream":false})"},
      {"custom", "http://127.0.0.1:1", "llama", std::nullopt, std::nullopt,
       "{" + messages + R"(,"model":"llama","stream":false,"temperature":0.7})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(body_of(c.provider, c.url, c.model, c.temperature, c.max_tokens), c.body) << c.provider << " " << c.model;
  }
  // An empty message list is still written, as an empty array, rather than left out.
  EXPECT_EQ(body_of("openai", "https://api.openai.com/v1", "o1", std::nullopt, std::nullopt, {}),
            R"({"messages":[],"model":"o1","stream":false})");
}

// A trailing slash is dropped before the suffix is added. zhipu adds /api/paas/v4 only on its own
// host, so a proxy host gets just /chat/completions. custom and kimi add /v1 when the address
// lacks it.
TEST(ResolveRequestProfile, BuildsTheEndpointFromTheNormalisedAddress) {
  struct Case {
    const char* provider;
    const char* url;
    const char* endpoint;
  } cases[] = {
      {"zhipu", "https://open.bigmodel.cn/api/paas/v4", "https://open.bigmodel.cn/api/paas/v4/chat/completions"},
      {"zhipu", "https://open.bigmodel.cn", "https://open.bigmodel.cn/api/paas/v4/chat/completions"},
      {"zhipu", "https://glm.proxy.example", "https://glm.proxy.example/chat/completions"},
      {"custom", "https://proxy.example/v1", "https://proxy.example/v1/chat/completions"},
      {"custom", "https://proxy.example", "https://proxy.example/v1/chat/completions"},
      {"deepseek", "https://api.deepseek.com/", "https://api.deepseek.com/chat/completions"},
      {"kimi", "https://api.moonshot.cn", "https://api.moonshot.cn/v1/chat/completions"},
      // Only a pasted ending that normalisation cannot remove, in another case, stays.
      {"custom", "https://proxy.example/x/Chat/Completions", "https://proxy.example/x/Chat/Completions/v1/chat/completions"},
  };
  for (const auto& c : cases) {
    auto profile = resolve_request_profile(c.provider, c.url, "m", std::nullopt);
    ASSERT_TRUE(profile) << c.url;
    EXPECT_EQ(profile->endpoint, c.endpoint) << c.provider << " " << c.url;
  }
  // An address of only spaces and a slash leaves nothing to build on, so resolution fails with the
  // fixed configuration error text.
  auto empty = resolve_request_profile("openai", " / ", "m", std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "未配置 API Base URL");
}

// The unknown message field "x" is ignored and a null model reads as none. maxTokens must be a
// whole number that fits 32 bits: 4294967295 passes, while 4294967296, -1 and 1.5 are refused.
TEST(ChatCompletionRequestReader, RefusesWhatDoesNotDecode) {
  auto ok = chat_completion_request_from_value(
      Json::parse(R"({"messages":[{"role":"user","content":"a","x":1}],"model":null,"maxTokens":4294967295})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(ok->model);
  EXPECT_EQ(ok->max_tokens, 4294967295u);
  // Each refused body breaks one rule: no messages key, a message without content, a bad
  // maxTokens, a non-string model, or a string temperature.
  for (const char* refused : {R"({})", R"({"messages":[{"role":"user"}]})", R"({"messages":[],"maxTokens":4294967296})",
                              R"({"messages":[],"maxTokens":-1})", R"({"messages":[],"maxTokens":1.5})",
                              R"({"messages":[],"model":3})", R"({"messages":[],"temperature":"hot"})"}) {
    EXPECT_FALSE(chat_completion_request_from_value(Json::parse(refused))) << refused;
  }
}

}  // namespace
}  // namespace qvl::app
