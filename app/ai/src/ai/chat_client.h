#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_config.h"
#include "base/fault.h"
#include "base/json.h"
#include "ai/chat_request.h"

namespace qvl::app {

// The error of a request whose stop token was used.
inline constexpr std::string_view kAiRequestCancelled = "AI 请求已取消";

struct ChatUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
};

struct ChatCompletionResult {
  std::string content;
  std::string model;
  std::optional<std::string> finish_reason;
  std::optional<ChatUsage> usage;
};

// {"promptTokens", "completionTokens", "totalTokens"}, or null.
core::OrderedJson chat_usage_to_value(const std::optional<ChatUsage>& usage);
// {"content", "model", "finishReason", "usage"}, null for an absent value.
core::OrderedJson chat_completion_result_to_value(const ChatCompletionResult& result);

// One chat completion with the settings: validated first (nothing is sent when they are
// incomplete), the request's model when it is not blank, else the configured one; for a
// Kimi provider the fall-back models follow, each tried only after the one before was
// refused with a 404 that names a model or a permission. The error is the last attempt's
// text, with a hint about Kimi models after such a refusal. Blocks until the service has
// answered, the time-out (at most kMaxAiTimeoutMs) struck or `stop` was used, which ends
// the transfer at once with kAiRequestCancelled: call it off the command thread.
core::Result<ChatCompletionResult> request_chat_completion(const AiConfig& config, const ChatCompletionRequest& request,
                                                           std::stop_token stop = {});

// One attempt with `model`, on a client of its own. An address that is neither https nor
// http is refused before anything is sent.
core::Result<ChatCompletionResult> send_chat_request(const AiConfig& config, const ChatCompletionRequest& request,
                                                     std::string_view model, std::stop_token stop = {});

// The time limit of one attempt: the configured time-out, but at least kMinAiTimeoutMs
// and at most kMaxAiTimeoutMs.
std::chrono::milliseconds chat_time_limit(std::uint64_t timeout_ms);

// Of "moonshot-v1-auto", "moonshot-v1-8k", "kimi-k2-turbo-preview", those that are not
// `model` (trimmed and lower-cased).
std::vector<std::string> kimi_fallback_models(std::string_view model);

// A 404 whose text names a model or a permission.
bool is_model_permission_error(std::uint16_t status, std::string_view text);

}  // namespace qvl::app
