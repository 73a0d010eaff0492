/*
 * Reads, writes and presents the AI settings record. The RecordLayout specialisation lets
 * read_record map the six JSON keys onto AiConfig, for both the page's arguments and the settings
 * file. Reading the file also records whether it held a non-blank key. Writing produces bytes that
 * leave the key out. ai_config_view gives the page the settings with the key reduced to a flag and
 * a hint, and validate_ai_config decides whether a request may be sent.
 */
#include "ai/ai_config.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "ai/ai_provider.h"
#include "commands/argument_decoding.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "commands/record_reader.h"

namespace qvl::app {

template <>
struct RecordLayout<AiConfig> {
  static constexpr RecordShape kShape{"AiConfig", 0, 6};
  // The tuple order is also the order of the array form of the argument, so reordering fields
  // changes how arrays from the page are read.
  static constexpr auto kFields =
      std::tuple{field("enabled", &AiConfig::enabled),  field("provider", &AiConfig::provider),
                 field("baseUrl", &AiConfig::base_url), field("apiKey", &AiConfig::api_key),
                 field("model", &AiConfig::model),      field("timeoutMs", &AiConfig::timeout_ms)};
};

using core::Json;

AiConfig default_ai_config() { return AiConfig{}; }
std::string_view default_ai_model() { return kDefaultAiModel; }
std::string_view default_ai_base_url() { return kDefaultAiBaseUrl; }

std::expected<AiConfig, std::string> ai_config_from_value(const Json& value, bool allow_array) {
  return read_record<AiConfig>(value, allow_array);
}

std::expected<AiConfigFile, std::string> ai_config_from_file_text(std::string_view text) {
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  // False: the file must hold an object, never the array form.
  auto config = ai_config_from_value(*value, false);
  if (!config) return std::unexpected(config.error());
  AiConfigFile file{std::move(*config), false};
  // A whitespace-only key counts as none and is cleared: "  " gives key_in_file false and an empty
  // api_key.
  file.key_in_file = !core::trim_unicode_whitespace(file.config.api_key).empty();
  if (!file.key_in_file) file.config.api_key.clear();
  return file;
}

std::expected<std::string, std::string> ai_config_file_bytes(const AiConfig& config) {
  // Only these three texts are checked, because the key is never written and the other two fields
  // are not text.
  for (const std::string* text : {&config.provider, &config.base_url, &config.model}) {
    if (!core::is_valid_utf8(*text)) return std::unexpected(std::string("文本不是有效的 UTF-8"));
  }
  core::OrderedJson value = core::OrderedJson::object();
  value["enabled"] = config.enabled;
  value["provider"] = config.provider;
  value["baseUrl"] = config.base_url;
  value["model"] = config.model;
  value["timeoutMs"] = config.timeout_ms;
  return core::pretty_json(value);
}

core::OrderedJson ai_config_view(const AiConfig& config) {
  const std::string_view key = core::trim_unicode_whitespace(config.api_key);
  core::OrderedJson view = core::OrderedJson::object();
  view["enabled"] = config.enabled;
  view["provider"] = config.provider;
  // The page sees the address as requests would use it, even when the file holds an unnormalised
  // one.
  view["baseUrl"] = normalize_base_url(config.provider, config.base_url);
  view["model"] = config.model;
  view["timeoutMs"] = config.timeout_ms;
  view["hasApiKey"] = !key.empty();

  static constexpr std::size_t kHintFrom = 16;
  static constexpr std::size_t kHintShown = 4;
  // The byte offset where each character starts is kept so the hint can be cut on a character
  // boundary. A 20-character ASCII key gives starts[16], its last four bytes; with multi-byte
  // characters the cut still falls on a character start.
  std::size_t characters = 0;
  std::size_t at = 0;
  std::vector<std::size_t> starts;
  while (at < key.size()) {
    starts.push_back(at);
    if (!core::next_scalar(key, at)) ++at;  // a stray byte counts as one character
    ++characters;
  }
  // With at least 16 characters, characters - 4 is at least 12, so the index is always inside
  // starts.
  if (characters >= kHintFrom) {
    view["apiKeyHint"] = "\u2026" + std::string(key.substr(starts[characters - kHintShown]));
  } else {
    view["apiKeyHint"] = nullptr;
  }
  return view;
}

core::Result<void> validate_ai_config(const AiConfig& config) {
  // The checks run in this order and only the first failure is reported.
  if (!config.enabled) return core::refuse("AI 功能未启用，请先在设置中开启");
  if (core::trim_unicode_whitespace(config.api_key).empty()) return core::refuse("未配置 API Key");
  if (core::trim_unicode_whitespace(config.base_url).empty()) return core::refuse("未配置 API Base URL");
  if (core::trim_unicode_whitespace(config.model).empty()) return core::refuse("未配置模型名称");
  return {};
}

}  // namespace qvl::app
