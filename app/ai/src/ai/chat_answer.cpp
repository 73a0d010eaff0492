#include "ai/chat_answer.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "commands/argument_decoding.h"
#include "base/ascii_case.h"
#include "base/json_reader.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "http/http_client.h"
#include "commands/record_values.h"

namespace qvl::app {
namespace {

using core::Json;

// An error page quoted whole could fill the page's dialog with megabytes.
constexpr std::size_t kQuotedBodyCap = 2 * 1024;

// A member that is absent or null.
const Json* present_member(const Json& object, const char* key) {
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
  std::string lower = core::ascii_lower(text.substr(0, std::min<std::size_t>(text.size(), 64 * 1024)));
  if (lower.find("<html") == std::string::npos && lower.find("<!doctype html") == std::string::npos) return std::nullopt;
  std::size_t open = lower.find("<title");
  if (open == std::string::npos) return std::nullopt;
  std::size_t start = lower.find('>', open);
  std::size_t end = start == std::string::npos ? start : lower.find("</title", start);
  if (end == std::string::npos) return std::nullopt;
  std::string_view title = text.substr(start + 1, end - start - 1);
  title = core::trim_unicode_whitespace(title);
  if (title.empty()) return std::nullopt;
  return std::string(title);
}

// What an answer without a body of its own still tells: our phrase for its status, and
// for a redirect that the request does not follow it (a POST is never redirected).
std::string unexplained_status(std::uint16_t status) {
  std::string phrase(http::reason_phrase(status));
  if (phrase.empty()) phrase = "服务器没有给出说明";
  if (status >= 300 && status < 400) {
    return phrase + "（AI 请求不跟随重定向，请在设置中把接口地址改为服务的最终地址，例如 http 改为 https）";
  }
  return phrase + "（服务器没有给出说明）";
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  const Json* value = present_member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

std::expected<std::uint32_t, std::string> optional_count(const Json& object, const char* key) {
  const Json* value = present_member(object, key);
  if (!value) return 0u;
  return u32_from_value(*value);
}

// A 2xx answer, read as far as the result needs it.
std::expected<ChatCompletionResult, std::string> parse_chat_response(std::string_view text,
                                                                     std::string_view sent_model) {
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(invalid_type(*value, "struct OpenAiChatResponse"));
  auto choices = value->find("choices");
  if (choices == value->end()) return std::unexpected(std::string("missing field `choices`"));
  if (!choices->is_array()) return std::unexpected(invalid_type(*choices, "a sequence"));

  ChatCompletionResult result;
  std::optional<ChatCompletionResult> first;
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
      first->content = content->value_or(std::string());
      first->finish_reason = std::move(*finish);
    }
  }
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
  if (!first) return std::unexpected(std::string("API 响应缺少 choices"));

  result.content = std::move(first->content);
  result.finish_reason = std::move(first->finish_reason);
  result.model = model->value_or(std::string(sent_model));
  return result;
}

// The provider's own words of an error answer, when it sent them.
std::optional<std::string> provider_error_message(std::string_view text) {
  auto value = core::read_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto error = value->find("error");
  if (error == value->end() || !error->is_object()) return std::nullopt;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

}  // namespace

core::Result<ChatCompletionResult> read_chat_answer(std::uint16_t status, std::string_view body,
                                                    std::string_view sent_model) {
  const std::string text = core::lossy_utf8(body);
  if (status < 200 || status > 299) {
    auto message = provider_error_message(text);
    if (!message) message = html_title(text);
    std::string said = quoted(message ? *message : text);
    if (core::trim_unicode_whitespace(said).empty()) said = unexplained_status(status);
    return core::refuse(fmt::format("HTTP {}", status), said);
  }
  auto result = parse_chat_response(text, sent_model);
  if (!result) {
    if (result.error() == "API 响应缺少 choices") return core::refuse(result.error());
    return core::refuse("解析 API 响应失败", result.error());
  }
  return std::move(*result);
}

}  // namespace qvl::app
