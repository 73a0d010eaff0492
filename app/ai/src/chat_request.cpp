/*
 * Decodes a page's chat request and turns it, together with the provider settings, into the
 * endpoint and JSON body of a chat completion call. chat_completion_request_from_value accepts an
 * object or a positional array of one to four entries. resolve_request_profile picks the endpoint
 * from the normalized base URL, then picks temperature, top_p and extra fields from the provider
 * and model. build_chat_request_body combines the messages, model, token limit and that profile
 * into one non-streaming body.
 */
#include "chat_request.h"

#include <fmt/format.h>

#include <charconv>

#include "ai_provider.h"
#include "argument_decoding.h"
#include "record_values.h"

namespace qvl::app {
namespace {

using core::Json;

// The number a person set, not the float's binary neighbourhood: 0.7f goes out as 0.7,
// not as 0.699999988079071. The float's shortest decimal text is read back as a double.
double decimal_of(float value) {
  // fmt prints a float in its shortest round-trip form, so 0.7f prints as "0.7" and parses back to
  // the double 0.7. If the parse fails, back keeps the widened float.
  std::string text = fmt::format("{}", value);
  double back = value;
  std::from_chars(text.data(), text.data() + text.size(), back);
  return back;
}

std::expected<ChatMessage, std::string> message_from_value(const Json& value) {
  const Json* role = nullptr;
  const Json* content = nullptr;
  if (value.is_object()) {
    role = find_member(value, "role");
    content = find_member(value, "content");
  } else if (value.is_array()) {
    // The array form is role, then content, with exactly two entries.
    if (value.size() != 2) {
      return std::unexpected(fmt::format("invalid length {}, expected struct ChatMessage with 2 elements", value.size()));
    }
    role = &value[0];
    content = &value[1];
  } else {
    return std::unexpected(invalid_type(value, "struct ChatMessage"));
  }
  // Missing-field checks come before type checks, so a message missing content reports that even
  // when role has the wrong type.
  if (!role) return std::unexpected(std::string("missing field `role`"));
  if (!content) return std::unexpected(std::string("missing field `content`"));
  if (!role->is_string()) return std::unexpected(invalid_type(*role, "a string"));
  if (!content->is_string()) return std::unexpected(invalid_type(*content, "a string"));
  return ChatMessage{role->get<std::string>(), content->get<std::string>()};
}

}  // namespace

std::expected<ChatCompletionRequest, std::string> chat_completion_request_from_value(const Json& value) {
  const Json* messages = nullptr;
  const Json* model = nullptr;
  const Json* temperature = nullptr;
  const Json* max_tokens = nullptr;
  if (value.is_object()) {
    messages = find_member(value, "messages");
    model = find_member(value, "model");
    temperature = find_member(value, "temperature");
    max_tokens = find_member(value, "maxTokens");
  } else if (value.is_array()) {
    // Trailing fields may be left out in the array form. For example, [messages, null, 0.5] sets
    // only messages and temperature.
    if (value.empty() || value.size() > 4) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct ChatCompletionRequest with 1 to 4 elements", value.size()));
    }
    messages = &value[0];
    if (value.size() > 1) model = &value[1];
    if (value.size() > 2) temperature = &value[2];
    if (value.size() > 3) max_tokens = &value[3];
  } else {
    return std::unexpected(invalid_type(value, "struct ChatCompletionRequest"));
  }

  ChatCompletionRequest request;
  if (!messages) return std::unexpected(std::string("missing field `messages`"));
  if (!messages->is_array()) return std::unexpected(invalid_type(*messages, "a sequence"));
  // One bad message fails the whole request. An empty messages array is accepted.
  for (const auto& item : *messages) {
    auto message = message_from_value(item);
    if (!message) return std::unexpected(message.error());
    request.messages.push_back(std::move(*message));
  }
  if (model && !model->is_null()) {
    if (!model->is_string()) return std::unexpected(invalid_type(*model, "a string"));
    request.model = model->get<std::string>();
  }
  if (temperature && !temperature->is_null()) {
    // Any JSON number, integer or not, is accepted and narrowed to float.
    if (!temperature->is_number()) return std::unexpected(invalid_type(*temperature, "f32"));
    request.temperature = static_cast<float>(temperature->get<double>());
  }
  if (max_tokens && !max_tokens->is_null()) {
    auto limit = u32_from_value(*max_tokens);
    if (!limit) return std::unexpected(limit.error());
    request.max_tokens = *limit;
  }
  return request;
}

std::expected<ChatRequestProfile, std::string> resolve_request_profile(std::string_view provider,
                                                                       std::string_view base_url,
                                                                       std::string_view model,
                                                                       std::optional<float> temperature) {
  const std::string base = normalize_base_url(provider, base_url);
  // An empty result from normalize_base_url means no usable base URL is configured.
  if (base.empty()) return std::unexpected(std::string("未配置 API Base URL"));

  static constexpr std::string_view kPath = "/chat/completions";
  ChatRequestProfile profile;
  // A base that already ends in /chat/completions becomes the endpoint unchanged, whatever the
  // provider.
  if (base.ends_with(kPath)) {
    profile.endpoint = base;
  } else {
    // Routing uses the normalized base, while the sampling choice below uses the raw base_url.
    const std::string_view routed = effective_provider(provider, base);
    if (routed == kProviderDeepSeek) {
      profile.endpoint = base + std::string(kPath);
    } else if (routed == kProviderZhipu) {
      // For Zhipu, an address already on the v4 path gets only the chat path added. An address on
      // the Zhipu API domain without it gets /api/paas/v4 inserted first. Any other address just
      // gets the chat path.
      if (base.find("/api/paas/v4") != std::string::npos || base.ends_with("/v4")) {
        profile.endpoint = base + std::string(kPath);
      } else if (base.find(kZhipuApiDomain) != std::string::npos) {
        profile.endpoint = base + "/api/paas/v4" + std::string(kPath);
      } else {
        profile.endpoint = base + std::string(kPath);
      }
    } else {
      // Other providers get /v1 inserted unless has_version_suffix finds a version at the end of
      // the base.
      profile.endpoint = has_version_suffix(base) ? base + std::string(kPath) : base + "/v1" + std::string(kPath);
    }
  }

  // Sent as the extra "thinking" field wherever this profile turns thinking off.
  const Json thinking_disabled = {{"type", "disabled"}};
  auto requested_or = [&](float fallback) { return temperature.value_or(fallback); };
  const std::string_view sampled = effective_provider(provider, base_url);
  if (sampled == kProviderKimi) {
    profile.top_p = 0.95f;
    // Kimi K2 models are fixed at temperature 0.6 and ignore a requested one. Other Kimi models
    // use the requested temperature, or 0.6.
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
    // OpenAI reasoning models, like the DeepSeek reasoner below, get no temperature, so the body
    // has no temperature key.
    if (!is_openai_reasoning_model(model)) profile.temperature = requested_or(0.7f);
  } else if (sampled == kProviderDeepSeek) {
    if (!is_deepseek_reasoner_model(model)) profile.temperature = requested_or(1.0f);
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
  // Optional settings are written only when set.
  if (profile.temperature) body["temperature"] = decimal_of(*profile.temperature);
  if (profile.top_p) body["top_p"] = decimal_of(*profile.top_p);
  if (max_tokens) body["max_tokens"] = *max_tokens;
  // Extra fields are written last and replace any key of the same name set above.
  for (const auto& [key, value] : profile.extra.items()) body[key] = value;
  return body;
}

}  // namespace qvl::app
