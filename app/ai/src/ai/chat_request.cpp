/*
 * Reads the page's chat request record and works out how one attempt reaches a provider.
 * resolve_request_profile picks the endpoint from the normalised base address, and the sampling
 * values and extra body members from the provider and model. build_chat_request_body then writes
 * the JSON body from the model, messages, token limit and that profile.
 */
#include "ai/chat_request.h"

#include <fmt/format.h>

#include <charconv>

#include "ai/ai_provider.h"
#include "commands/record_reader.h"

namespace qvl::app {

template <>
struct RecordLayout<ChatMessage> {
  // Both fields are looked for before either is read.
  static constexpr RecordShape kShape{"ChatMessage", 2, 2, true};
  static constexpr auto kFields =
      std::tuple{required_field("role", &ChatMessage::role), required_field("content", &ChatMessage::content)};
};

template <>
struct RecordLayout<ChatCompletionRequest> {
  // Only messages is required; the order of kFields is the order an array form must follow.
  static constexpr RecordShape kShape{"ChatCompletionRequest", 1, 4};
  static constexpr auto kFields = std::tuple{required_field("messages", &ChatCompletionRequest::messages),
                                             field("model", &ChatCompletionRequest::model),
                                             field("temperature", &ChatCompletionRequest::temperature),
                                             field("maxTokens", &ChatCompletionRequest::max_tokens)};
};

namespace {

using core::Json;

// The number a person set, not the float's binary neighbourhood: 0.7f goes out as 0.7,
// not as 0.699999988079071. The float's shortest decimal text is read back as a double.
double decimal_of(float value) {
  std::string text = fmt::format("{}", value);
  double back = value;
  // If the text cannot be parsed, `back` keeps the plain widening of the float.
  std::from_chars(text.data(), text.data() + text.size(), back);
  return back;
}

}  // namespace

std::expected<ChatCompletionRequest, std::string> chat_completion_request_from_value(const Json& value) {
  return read_record<ChatCompletionRequest>(value);
}

std::expected<ChatRequestProfile, std::string> resolve_request_profile(std::string_view provider,
                                                                       std::string_view base_url,
                                                                       std::string_view model,
                                                                       std::optional<float> temperature) {
  const std::string base = normalize_base_url(provider, base_url);
  // An empty normalised base is the only failure; every other path below yields a profile.
  if (base.empty()) return std::unexpected(std::string("未配置 API Base URL"));

  static constexpr std::string_view kPath = "/chat/completions";
  ChatRequestProfile profile;
  // An address that already ends in the completions path is used untouched, whatever the provider.
  if (base.ends_with(kPath)) {
    profile.endpoint = base;
  } else {
    const std::string_view routed = effective_provider(provider, base);
    // DeepSeek takes the path straight after the base, with no version segment added.
    if (routed == kProviderDeepSeek) {
      profile.endpoint = base + std::string(kPath);
    } else if (routed == kProviderZhipu) {
      // Zhipu: a base containing /api/paas/v4 or ending in /v4 gets only the path; one on
      // kZhipuApiDomain without it gets /api/paas/v4 inserted; any other base gets only the path.
      if (base.find("/api/paas/v4") != std::string::npos || base.ends_with("/v4")) {
        profile.endpoint = base + std::string(kPath);
      } else if (base.find(kZhipuApiDomain) != std::string::npos) {
        profile.endpoint = base + "/api/paas/v4" + std::string(kPath);
      } else {
        profile.endpoint = base + std::string(kPath);
      }
    } else {
      profile.endpoint = has_version_suffix(base) ? base + std::string(kPath) : base + "/v1" + std::string(kPath);
    }
  }

  const Json thinking_disabled = {{"type", "disabled"}};
  auto requested_or = [&](float fallback) { return temperature.value_or(fallback); };
  // Sampling follows the provider as derived from the stored base_url, while the endpoint above
  // followed the normalised one.
  const std::string_view sampled = effective_provider(provider, base_url);
  if (sampled == kProviderKimi) {
    profile.top_p = 0.95f;
    // For a Kimi K2 model the temperature is fixed at 0.6, ignoring a requested one, and thinking
    // is switched off.
    if (is_kimi_k2_model(model)) {
      profile.temperature = 0.6f;
      profile.extra["thinking"] = thinking_disabled;
    } else {
      profile.temperature = requested_or(0.6f);
    }
  } else if (sampled == kProviderZhipu) {
    profile.temperature = requested_or(0.7f);
    profile.top_p = 0.7f;
  } else if (sampled == kProviderOpenAi) {
    // OpenAI reasoning models get no temperature at all, not even a requested one.
    if (!is_openai_reasoning_model(model)) profile.temperature = requested_or(0.7f);
  } else if (sampled == kProviderDeepSeek) {
    if (!is_deepseek_reasoner_model(model)) profile.temperature = requested_or(1.0f);
    // Thinking is switched off for every DeepSeek model; reasoner models also send no temperature.
    profile.extra["thinking"] = thinking_disabled;
  } else if (is_kimi_k2_model(model)) {
    profile.temperature = 0.6f;
    profile.top_p = 0.95f;
    profile.extra["thinking"] = thinking_disabled;
  } else if (is_deepseek_reasoner_model(model)) {
    profile.extra["thinking"] = thinking_disabled;
  } else if (!is_openai_reasoning_model(model)) {
    profile.temperature = requested_or(0.7f);
  }
  return profile;
}

Json build_chat_request_body(std::string_view model, const std::vector<ChatMessage>& messages,
                             std::optional<std::uint32_t> max_tokens, const ChatRequestProfile& profile) {
  Json body = Json::object();
  body["model"] = std::string(model);
  body["messages"] = Json::array();
  for (const auto& message : messages) {
    body["messages"].push_back(Json{{"role", message.role}, {"content", message.content}});
  }
  body["stream"] = false;
  if (profile.temperature) body["temperature"] = decimal_of(*profile.temperature);
  if (profile.top_p) body["top_p"] = decimal_of(*profile.top_p);
  if (max_tokens) body["max_tokens"] = *max_tokens;
  // Extra members go in last, so one named like a key set above replaces it.
  for (const auto& [key, value] : profile.extra.items()) body[key] = value;
  return body;
}

}  // namespace qvl::app
