/*
 * Sends one non-streaming chat completion to the configured provider and turns the answer into a
 * result or a refusal the user can read. request_chat_completion validates the settings and builds
 * a list of candidate models: the requested or configured one, plus fallbacks when the provider is
 * Kimi. It tries send_chat_request on each candidate in turn. send_chat_request resolves the
 * endpoint and profile, then posts the JSON body with a bearer key and with time, connect and size
 * limits. It maps transport failures, non-2xx answers and malformed bodies to distinct messages. A
 * 404 that refuses the model moves on to the next candidate; any other failure ends the attempts.
 */
#include "chat_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "ai_provider.h"
#include "argument_decoding.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "http_client.h"
#include "base/utf8.h"
#include "record_values.h"

namespace qvl::app {
namespace {

using core::Json;

// The largest response body read; http::perform gets it as its body-size limit.
constexpr std::size_t kResponseBodyCap = 16 * 1024 * 1024;
// An error page quoted whole could fill the page's dialog with megabytes.
constexpr std::size_t kQuotedBodyCap = 2 * 1024;
// Connecting has its own fixed limit, separate from the user's total timeout that chat_time_limit
// clamps.
constexpr std::chrono::milliseconds kConnectLimit = std::chrono::seconds(10);

constexpr std::string_view kKimiHint =
    "提示：若使用 Kimi，可在设置 → AI 中将模型改为 moonshot-v1-auto 或 moonshot-v1-8k；kimi-k2.5 需在 Moonshot "
    "控制台单独开通。";

// A member that is absent or null.
const Json* present_member(const Json& object, const char* key) {
  // A member holding JSON null is treated like a missing one, so a field sent as null reads as
  // absent everywhere below.
  const Json* value = find_member(object, key);
  return value && !value->is_null() ? value : nullptr;
}

// At most kQuotedBodyCap bytes of valid UTF-8 text, never cutting a character.
std::string quoted(std::string text) {
  if (text.size() <= kQuotedBodyCap) return text;
  std::size_t end = kQuotedBodyCap;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// An error page's own title ("502 Bad Gateway") instead of its whole markup; none when
// the text is no HTML page with a title.
std::optional<std::string> html_title(std::string_view text) {
  // ASCII lower-casing only: the offsets found in it are the original text's.
  std::string lower(text.substr(0, std::min<std::size_t>(text.size(), 64 * 1024)));
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  // Only text that looks like an HTML document is searched, so a plain-text error that happens to
  // contain "<title" is quoted as it is.
  if (lower.find("<html") == std::string::npos && lower.find("<!doctype html") == std::string::npos) return std::nullopt;
  std::size_t open = lower.find("<title");
  if (open == std::string::npos) return std::nullopt;
  // Only the first 64 KiB are searched. A missing '>' after "<title" also sets end to npos, so a
  // truncated tag and a missing closing tag both give no title.
  std::size_t start = lower.find('>', open);
  std::size_t end = start == std::string::npos ? start : lower.find("</title", start);
  if (end == std::string::npos) return std::nullopt;
  // Offsets found in the lowered copy index the original text, because ASCII lowering keeps every
  // byte in place. The title therefore keeps its original case.
  std::string_view title = text.substr(start + 1, end - start - 1);
  title = core::trim_unicode_whitespace(title);
  if (title.empty()) return std::nullopt;
  return std::string(title);
}

// What an answer without a body of its own still tells: our phrase for its status, and
// for a redirect that the request does not follow it (a POST is never redirected).
std::string unexplained_status(std::uint16_t status) {
  std::string phrase(http::reason_phrase(status));
  // An empty phrase from reason_phrase, for a status it does not know, is replaced by a fixed
  // sentence saying the server gave no explanation.
  if (phrase.empty()) phrase = "服务器没有给出说明";
  // A 3xx status gets a hint to enter the service's final address, because the request does not
  // follow redirects.
  if (status >= 300 && status < 400) {
    return phrase + "（AI 请求不跟随重定向，请在设置中把接口地址改为服务的最终地址，例如 http 改为 https）";
  }
  return phrase + "（服务器没有给出说明）";
}

// Three outcomes: absent or null gives nullopt, a string gives its text, and anything else is a
// type error that fails the whole parse.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  const Json* value = present_member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

// A missing count reads as 0. For example, a usage object with only total_tokens still yields
// prompt and completion counts of 0.
std::expected<std::uint32_t, std::string> optional_count(const Json& object, const char* key) {
  const Json* value = present_member(object, key);
  if (!value) return 0u;
  return u32_from_value(*value);
}

// The provider's answer, read as far as the result needs it.
std::expected<ChatCompletionResult, std::string> parse_chat_response(std::string_view text,
                                                                     std::string_view sent_model) {
  // Checks run in this order: choices must be present and be an array before usage or model is
  // looked at.
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(invalid_type(*value, "struct OpenAiChatResponse"));
  auto choices = value->find("choices");
  if (choices == value->end()) return std::unexpected(std::string("missing field `choices`"));
  if (!choices->is_array()) return std::unexpected(invalid_type(*choices, "a sequence"));

  ChatCompletionResult result;
  std::optional<ChatCompletionResult> first;
  // Every choice is validated, but only the first supplies content and finish_reason. A malformed
  // later choice still fails the parse.
  for (const auto& choice : *choices) {
    if (!choice.is_object()) return std::unexpected(invalid_type(choice, "struct OpenAiChoice"));
    auto message = choice.find("message");
    if (message == choice.end()) return std::unexpected(std::string("missing field `message`"));
    if (!message->is_object()) return std::unexpected(invalid_type(*message, "struct OpenAiChoiceMessage"));
    auto content = optional_text(*message, "content");
    if (!content) return std::unexpected(content.error());
    auto finish = optional_text(choice, "finish_reason");
    if (!finish) return std::unexpected(finish.error());
    if (!first) {
      first.emplace();
      // Null or absent content becomes an empty string rather than an error.
      first->content = content->value_or(std::string());
      first->finish_reason = std::move(*finish);
    }
  }
  // usage is optional. When it is present, result.usage is set even if all three counts are
  // missing, and each missing count is 0.
  if (const Json* usage = present_member(*value, "usage")) {
    if (!usage->is_object()) return std::unexpected(invalid_type(*usage, "struct OpenAiUsage"));
    ChatUsage counts;
    for (auto [key, into] : {std::pair{"prompt_tokens", &counts.prompt_tokens},
                             std::pair{"completion_tokens", &counts.completion_tokens},
                             std::pair{"total_tokens", &counts.total_tokens}}) {
      auto count = optional_count(*usage, key);
      if (!count) return std::unexpected(count.error());
      *into = *count;
    }
    result.usage = counts;
  }
  auto model = optional_text(*value, "model");
  if (!model) return std::unexpected(model.error());
  // The empty-choices check comes after usage and model, so a type error in those is reported
  // first. send_chat_request matches this exact text to refuse without the parse-failure prefix.
  if (!first) return std::unexpected(std::string("API 响应缺少 choices"));

  result.content = std::move(first->content);
  result.finish_reason = std::move(first->finish_reason);
  // An answer without a model reports the model that was sent.
  result.model = model->value_or(std::string(sent_model));
  return result;
}

// The provider's own words of an error answer, when it sent them.
std::optional<std::string> provider_error_message(std::string_view text) {
  // Reads the {"error":{"message":...}} shape only. Any other body, including one that is not
  // JSON, gives nothing, so the caller falls back to an HTML title or the raw text.
  auto value = core::read_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto error = value->find("error");
  if (error == value->end() || !error->is_object()) return std::nullopt;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

// Plain http is allowed anywhere (a self-hosted service on the local network), as
// WebDAV allows it: the settings warn about it beside the address, the only place an
// address and a key are ever given.
bool may_carry_key(std::string_view endpoint) {
  // Any readable scheme other than http or https keeps the key from being sent.
  auto scheme = http::url_scheme(endpoint);
  if (!scheme) return true;  // left to the client, which cannot connect anywhere with it
  return *scheme == "https" || *scheme == "http";
}

}  // namespace

core::OrderedJson chat_usage_to_value(const std::optional<ChatUsage>& usage) {
  // Absent usage becomes JSON null, not an object of zeros.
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
  // finishReason is always present in the output, as null when the provider left it out.
  value["finishReason"] = result.finish_reason ? core::OrderedJson(*result.finish_reason) : core::OrderedJson();
  value["usage"] = chat_usage_to_value(result.usage);
  return value;
}

std::chrono::milliseconds chat_time_limit(std::uint64_t timeout_ms) {
  // Clamped into [kMinAiTimeoutMs, kMaxAiTimeoutMs], so a timeout of 0 in the settings becomes the
  // minimum rather than no limit.
  return std::chrono::milliseconds(std::clamp(timeout_ms, kMinAiTimeoutMs, kMaxAiTimeoutMs));
}

std::vector<std::string> kimi_fallback_models(std::string_view model) {
  // The typed model is trimmed and lower-cased before comparing, so it is never retried as its own
  // fallback. For example, " Moonshot-V1-Auto " leaves only the other two candidates.
  const std::string typed = core::unicode_lower(core::trim_unicode_whitespace(model));
  std::vector<std::string> models;
  for (std::string_view candidate : {"moonshot-v1-auto", "moonshot-v1-8k", "kimi-k2-turbo-preview"}) {
    if (candidate != typed) models.emplace_back(candidate);
  }
  return models;
}

bool is_model_permission_error(std::uint16_t status, std::string_view text) {
  // Only a 404 counts, and only when the body mentions "model" or "permission" in any case. Other
  // 404s are not retried.
  if (status != 404) return false;
  const std::string lower = core::unicode_lower(text);
  return lower.find("model") != std::string::npos || lower.find("permission") != std::string::npos;
}

core::Result<ChatCompletionResult> send_chat_request(const AiConfig& config, const ChatCompletionRequest& request,
                                                     std::string_view model, std::stop_token stop) {
  // The profile, the scheme and cancellation are all checked before any network work, so a stop
  // that was already requested costs no request.
  auto profile = resolve_request_profile(config.provider, config.base_url, model, request.temperature);
  if (!profile) return core::refuse(profile.error());
  if (!may_carry_key(profile->endpoint)) return core::refuse("API Base URL 必须使用 https");
  if (stop.stop_requested()) return core::refuse(kAiRequestCancelled);
  const Json body = build_chat_request_body(model, request.messages, request.max_tokens, *profile);

  http::Request post;
  post.method = "POST";
  post.url = profile->endpoint;
  post.headers = {{"Content-Type", "application/json"}};
  // The key is trimmed before it becomes the bearer token.
  post.bearer = http::BearerToken{std::string(core::trim_unicode_whitespace(config.api_key))};
  post.body = core::compact_json(body);
  post.limits.total = chat_time_limit(config.timeout_ms);
  // The stop token moves into the request so http::perform can end a send or read that is already
  // under way.
  post.stop = std::move(stop);
  post.limits.connect = kConnectLimit;
  post.limits.body_bytes = kResponseBodyCap;

  auto answer = http::perform(post);
  if (!answer) {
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
  const std::string text = core::lossy_utf8(answer->body);
  const std::uint16_t status = answer->status;
  // For a non-2xx answer, the provider's own message is preferred, then an HTML page title, then
  // the raw body, all capped by quoted. If the result is blank, the status phrase is used instead.
  // For example, a 502 HTML page titled "502 Bad Gateway" gives context "HTTP 502" with that
  // title.
  if (status < 200 || status > 299) {
    auto message = provider_error_message(text);
    if (!message) message = html_title(text);
    std::string said = quoted(message ? *message : text);
    if (core::trim_unicode_whitespace(said).empty()) said = unexplained_status(status);
    return core::refuse(fmt::format("HTTP {}", status), said);
  }
  auto result = parse_chat_response(text, model);
  if (!result) {
    // A 2xx body that fails to parse is reported under a general parse-failure prefix, except for
    // the empty-choices text, which stands alone.
    if (result.error() == "API 响应缺少 choices") return core::refuse(result.error());
    return core::refuse("解析 API 响应失败", result.error());
  }
  return std::move(*result);
}

core::Result<ChatCompletionResult> request_chat_completion(const AiConfig& config, const ChatCompletionRequest& request,
                                                           std::stop_token stop) {
  if (auto valid = validate_ai_config(config); !valid) return core::refuse(valid.error());
  // A model that is only whitespace counts as not given, so the configured model is used.
  const bool model_given = request.model && !core::trim_unicode_whitespace(*request.model).empty();
  std::vector<std::string> candidates{model_given ? *request.model : config.model};
  if (is_kimi_provider(config.provider)) {
    for (auto& fallback : kimi_fallback_models(candidates.front())) candidates.push_back(std::move(fallback));
  }

  // The context text send_chat_request gives a non-2xx 404, matched exactly to recognise a model
  // refusal.
  static constexpr std::string_view kNotFound = "HTTP 404";
  core::Fault last;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto result = send_chat_request(config, request, candidates[i], stop);
    if (result) return result;
    last = std::move(result.error());
    // 404 is passed directly because the context already shows the status. The text test runs on
    // the message, which is the quoted provider text.
    const bool refused_model = last.context == kNotFound && is_model_permission_error(404, last.message);
    // Retries only while candidates remain, and every attempt gets the same stop token.
    if (refused_model && i + 1 < candidates.size()) continue;
    // On the last refused candidate the hint is added, unless the message already names
    // moonshot-v1-auto. With a single candidate this also happens for a provider that has no
    // fallbacks.
    if (refused_model && last.message.find("moonshot-v1-auto") == std::string::npos) {
      last.message += "\n\n";
      last.message += kKimiHint;
    }
    break;
  }
  // Reached only through the break, with the final attempt's fault.
  return std::unexpected(std::move(last));
}

}  // namespace qvl::app
