/*
 * Sends one chat completion to the configured provider and turns the answer into a
 * ChatCompletionResult or a fault. request_chat_completion validates the settings, lists the
 * models to try and calls send_chat_request for each in turn. send_chat_request resolves the
 * endpoint and sampling profile, builds the body, performs one POST and hands the status and body
 * to read_chat_answer. The caller's stop token reaches every attempt's HTTP request.
 */
#include "ai/chat_client.h"

#include <algorithm>
#include <chrono>

#include "ai/ai_provider.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "ai/chat_answer.h"
#include "http/http_client.h"

namespace qvl::app {
namespace {

using core::Json;

// The largest answer body the HTTP client may read for one attempt, 16 MiB.
constexpr std::size_t kResponseBodyCap = 16 * 1024 * 1024;
constexpr std::chrono::milliseconds kConnectLimit = std::chrono::seconds(10);

// Added only to the final refusal of a model (a 404 naming a model or a permission), and only when
// that text does not already name moonshot-v1-auto.
constexpr std::string_view kKimiHint =
    "提示：若使用 Kimi，可在设置 → AI 中将模型改为 moonshot-v1-auto 或 moonshot-v1-8k；kimi-k2.5 需在 Moonshot "
    "控制台单独开通。";

// Plain http is allowed anywhere (a self-hosted service on the local network), as
// WebDAV allows it: the settings warn about it beside the address, the only place an
// address and a key are ever given.
bool may_carry_key(std::string_view endpoint) {
  auto scheme = http::url_scheme(endpoint);
  if (!scheme) return true;  // left to the client, which cannot connect anywhere with it
  return *scheme == "https" || *scheme == "http";
}

}  // namespace

core::OrderedJson chat_usage_to_value(const std::optional<ChatUsage>& usage) {
  if (!usage) return nullptr;
  core::OrderedJson value = core::OrderedJson::object();
  value["promptTokens"] = usage->prompt_tokens;
  value["completionTokens"] = usage->completion_tokens;
  value["totalTokens"] = usage->total_tokens;
  return value;
}

core::OrderedJson chat_completion_result_to_value(const ChatCompletionResult& result) {
  core::OrderedJson value = core::OrderedJson::object();
  value["content"] = result.content;
  value["model"] = result.model;
  value["finishReason"] = result.finish_reason ? core::OrderedJson(*result.finish_reason) : core::OrderedJson();
  value["usage"] = chat_usage_to_value(result.usage);
  return value;
}

std::chrono::milliseconds chat_time_limit(std::uint64_t timeout_ms) {
  return std::chrono::milliseconds(std::clamp(timeout_ms, kMinAiTimeoutMs, kMaxAiTimeoutMs));
}

std::vector<std::string> kimi_fallback_models(std::string_view model) {
  // Compared after trimming and lower-casing, so a typed " Moonshot-V1-8K" leaves moonshot-v1-auto
  // and kimi-k2-turbo-preview, in this fixed order.
  const std::string typed = core::unicode_lower(core::trim_unicode_whitespace(model));
  std::vector<std::string> models;
  for (std::string_view candidate : {"moonshot-v1-auto", "moonshot-v1-8k", "kimi-k2-turbo-preview"}) {
    if (candidate != typed) models.emplace_back(candidate);
  }
  return models;
}

bool is_model_permission_error(std::uint16_t status, std::string_view text) {
  if (status != 404) return false;
  const std::string lower = core::unicode_lower(text);
  return lower.find("model") != std::string::npos || lower.find("permission") != std::string::npos;
}

core::Result<ChatCompletionResult> send_chat_request(const AiConfig& config, const ChatCompletionRequest& request,
                                                     std::string_view model, std::stop_token stop) {
  auto profile = resolve_request_profile(config.provider, config.base_url, model, request.temperature);
  if (!profile) return core::refuse(profile.error());
  if (!may_carry_key(profile->endpoint)) return core::refuse("API Base URL 必须使用 https");
  // Checked before the body is built, so a request cancelled this early sends nothing.
  if (stop.stop_requested()) return core::refuse(kAiRequestCancelled);
  const Json body = build_chat_request_body(model, request.messages, request.max_tokens, *profile);

  http::Request post;
  post.method = "POST";
  post.url = profile->endpoint;
  post.headers = {{"Content-Type", "application/json"}};
  // The key is trimmed of Unicode whitespace before it is given as the bearer token.
  post.bearer = http::BearerToken{std::string(core::trim_unicode_whitespace(config.api_key))};
  post.body = core::compact_json(body);
  post.limits.total = chat_time_limit(config.timeout_ms);
  post.stop = std::move(stop);
  post.limits.connect = kConnectLimit;
  post.limits.body_bytes = kResponseBodyCap;

  auto answer = http::perform(post);
  if (!answer) {
    // Failures before any status arrives each map to a fixed text; the two body-phase failures
    // share one text and add the client's own message.
    switch (answer.error().kind) {
      case http::FailureKind::kSetup:
        return core::refuse("创建 HTTP 客户端失败", answer.error().message);
      case http::FailureKind::kTimeoutBeforeAnswer:
        return core::refuse("请求超时，请检查网络，或在设置 → AI 中增大「请求超时」");
      case http::FailureKind::kCancelled:
        return core::refuse(kAiRequestCancelled);
      case http::FailureKind::kSendFailed:
        return core::refuse("网络请求失败", answer.error().message);
      case http::FailureKind::kTimeoutInBody:
      case http::FailureKind::kBodyFailed:
        return core::refuse("读取响应失败", answer.error().message);
    }
  }
  // Any status, 2xx or not, goes to read_chat_answer; `model` names the result when the answer
  // carries no model of its own.
  return read_chat_answer(answer->status, answer->body, model);
}

core::Result<ChatCompletionResult> request_chat_completion(const AiConfig& config, const ChatCompletionRequest& request,
                                                           std::stop_token stop) {
  if (auto valid = validate_ai_config(config); !valid) return std::unexpected(valid.error());
  const bool model_given = request.model && !core::trim_unicode_whitespace(*request.model).empty();
  // A model given in the request is used as given; only the blank test trims it.
  std::vector<std::string> candidates{model_given ? *request.model : config.model};
  if (is_kimi_provider(config.provider)) {
    // Example: configured "moonshot-v1-8k" gives candidates moonshot-v1-8k, moonshot-v1-auto,
    // kimi-k2-turbo-preview.
    for (auto& fallback : kimi_fallback_models(candidates.front())) candidates.push_back(std::move(fallback));
  }

  static constexpr std::string_view kNotFound = "HTTP 404";
  // Always assigned before the return: candidates holds at least one model, and every attempt that
  // does not succeed sets it.
  core::Fault last;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto result = send_chat_request(config, request, candidates[i], stop);
    if (result) return result;
    last = std::move(result.error());
    // read_chat_answer gives a non-2xx fault the context "HTTP {status}", so this matches status
    // 404 only, and the message is the provider's text or our phrase.
    const bool refused_model = last.context == kNotFound && is_model_permission_error(404, last.message);
    if (refused_model && i + 1 < candidates.size()) continue;
    // Reached on the last candidate, including a single one for any provider, so the hint can
    // follow any model refusal.
    if (refused_model && last.message.find("moonshot-v1-auto") == std::string::npos) {
      last.message += "\n\n";
      last.message += kKimiHint;
    }
    // Any other failure, such as a time-out, cancellation or another status, ends the attempts at
    // once.
    break;
  }
  return std::unexpected(std::move(last));
}

}  // namespace qvl::app
