#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::app {

inline constexpr std::string_view kDefaultAiBaseUrl = "https://api.openai.com/v1";
inline constexpr std::string_view kDefaultAiModel = "gpt-4o-mini";
inline constexpr std::uint64_t kDefaultAiTimeoutMs = 60000;
// A save never stores less, and no request waits less.
inline constexpr std::uint64_t kMinAiTimeoutMs = 5000;
// No request waits longer, whatever the file says: the settings offer at most this, and a
// request nobody waits for any more must not hold a thread for hours.
inline constexpr std::uint64_t kMaxAiTimeoutMs = 600000;

// The AI provider settings. `api_key` lives in the credential store only; in memory it
// is the stored text, or empty when nothing is stored.
struct AiConfig {
  bool enabled = false;
  std::string provider = "openai";
  std::string base_url = std::string(kDefaultAiBaseUrl);
  std::string api_key;
  std::string model = std::string(kDefaultAiModel);
  std::uint64_t timeout_ms = kDefaultAiTimeoutMs;

  bool operator==(const AiConfig&) const = default;
};

AiConfig default_ai_config();
std::string_view default_ai_model();
std::string_view default_ai_base_url();

// The record as a JSON object carries it: "enabled", "provider", "baseUrl", "apiKey",
// "model", "timeoutMs", each optional (an absent one takes its default), unknown keys
// ignored, null or another JSON type refused, "timeoutMs" a non-negative integer within
// 64 bits. `allow_array` also takes an array of at most six values in field order (the
// page's argument form). The error is the reason, naming "struct AiConfig".
std::expected<AiConfig, std::string> ai_config_from_value(const core::Json& value, bool allow_array);

// What the settings file held, read by the rules above from one JSON object (only white
// space after it): the record, and whether it held a non-blank "apiKey" (a key of an
// older release, to be moved into the credential store).
struct AiConfigFile {
  AiConfig config;
  bool key_in_file = false;
};
std::expected<AiConfigFile, std::string> ai_config_from_file_text(std::string_view text);

// The bytes of "ai-config.json": "enabled", "provider", "baseUrl", "model", "timeoutMs" in
// that order, two-space pretty JSON, no final line break, and never the key. Fails when
// a text is not UTF-8.
std::expected<std::string, std::string> ai_config_file_bytes(const AiConfig& config);

// What the page may see of the settings: the key only as `hasApiKey` and a hint.
// `apiKeyHint` is "…" and the last four characters of the trimmed key when it has at
// least 16 characters, else null: a short key would be half shown by any hint.
core::OrderedJson ai_config_view(const AiConfig& config);

// The first that holds, as a fault with no code: AI switched off, no key, no base
// address, no model.
core::Result<void> validate_ai_config(const AiConfig& config);

}  // namespace qvl::app
