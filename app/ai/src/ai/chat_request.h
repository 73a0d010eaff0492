#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qvl::app {

struct ChatMessage {
  std::string role;
  std::string content;
};

// What a caller asks of the chat service; `model` replaces the configured one when it is
// not blank.
struct ChatCompletionRequest {
  std::vector<ChatMessage> messages;
  std::optional<std::string> model;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
};

// The page's "request" of `chat_completion`: "messages" required, "model", "temperature"
// and "maxTokens" optional (null is absent), unknown keys ignored; or an array in field
// order. The error is the reason, naming the record.
std::expected<ChatCompletionRequest, std::string> chat_completion_request_from_value(const core::Json& value);

// How one attempt is sent to the provider.
struct ChatRequestProfile {
  std::string endpoint;
  std::optional<float> temperature;
  std::optional<float> top_p;
  core::Json extra = core::Json::object();  // more top-level body members
};

// The endpoint from the normalised base address, and the sampling values and extra
// members the provider (as configured, with its stored base address) takes for `model`.
// Fails only with "未配置 API Base URL".
std::expected<ChatRequestProfile, std::string> resolve_request_profile(std::string_view provider,
                                                                       std::string_view base_url,
                                                                       std::string_view model,
                                                                       std::optional<float> temperature);

// The request body, keys sorted at every level and "stream" false; a 32-bit sampling
// value is written as the shortest decimal of its 64-bit widening (0.7f as
// 0.699999988079071), as providers have always received it.
core::Json build_chat_request_body(std::string_view model, const std::vector<ChatMessage>& messages,
                                   std::optional<std::uint32_t> max_tokens, const ChatRequestProfile& profile);

}  // namespace qvl::app
