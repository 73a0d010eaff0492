/*
 * Binds AiConfig to the generic SecretSettingsStore through one description, kAiSettings. It names
 * the file and the credential, says which field is the secret, and supplies the defaults, the
 * parser, the writer and the model upgrade. The exported functions are thin wrappers over the
 * store's read, save and clear_secret. save_ai_config builds a fresh record field by field, so the
 * store only ever receives trimmed, normalised and bounded values.
 */
#include "ai/ai_config_store.h"

#include <algorithm>

#include "ai/ai_provider.h"
#include "base/ascii_case.h"
#include "base/unicode_text.h"

namespace qvl::app {
namespace {

std::expected<StoredSettings<AiConfig>, std::string> from_file_text(std::string_view text) {
  auto file = ai_config_from_file_text(text);
  if (!file) return std::unexpected(std::move(file.error()));
  // The file reader's flag for a key found in the file goes to the store as the second member.
  return StoredSettings<AiConfig>{std::move(file->config), file->key_in_file};
}

// Returns whether the model changed, trimming alone included: " gpt-4o " becomes "gpt-4o" and
// returns true. With provider "Moonshot", "KIMI-K2.5" becomes "moonshot-v1-auto".
bool bring_model_up_to_date(AiConfig& config) {
  // Copied before trimming, so the final comparison sees a change made by trimming alone.
  const std::string model_in_file = config.model;
  config.model = std::string(core::trim_unicode_whitespace(config.model));
  static constexpr std::string_view kRetiredKimiModel = "kimi-k2.5";
  if (is_kimi_provider(config.provider) && core::equal_ignoring_ascii_case(config.model, kRetiredKimiModel)) {
    config.model = "moonshot-v1-auto";
  }
  return config.model != model_in_file;
}

const SecretSettingsKind<AiConfig> kAiSettings{
    .file_name = "ai-config.json",
    .subject = "AI 配置",
    .credential_kind = kAiKeyCredentialKind,
    .credential_label = "Quorvel AI API Key",
    .secret = &AiConfig::api_key,
    .defaults = default_ai_config,
    .from_file_text = from_file_text,
    .file_bytes = ai_config_file_bytes,
    .bring_up_to_date = bring_model_up_to_date,
    .set_unreadable_file_aside = true,
};

// Flags bytes below 0x20 and DEL. Bytes from 0x80 up are never flagged, so UTF-8 text passes.
bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<AiConfigStore> new_ai_config_store(SettingsFolder folder, FolderCredentials credentials) {
  return std::make_shared<AiConfigStore>(kAiSettings, std::move(folder), std::move(credentials));
}

core::Result<AiConfig> read_ai_config(AiConfigStore& store) { return store.read(); }

core::Result<core::OrderedJson> load_ai_config(AiConfigStore& store) {
  auto config = store.read();
  if (!config) return std::unexpected(config.error());
  return ai_config_view(*config);
}

core::Result<void> save_ai_config(AiConfigStore& store, const AiConfig& config) {
  AiConfig stored;
  // Trimmed before the check, so a pasted "sk-abc\n" is stored as "sk-abc", while "sk\nabc" is
  // refused.
  stored.api_key = std::string(core::trim_unicode_whitespace(config.api_key));
  if (has_control_character(stored.api_key)) return core::refuse("写入 AI 配置失败", "API Key 不能包含控制字符（如换行）");
  stored.enabled = config.enabled;
  stored.provider = config.provider;
  // Normalised by the provider the caller chose, not the stored one.
  stored.base_url = normalize_base_url(config.provider, config.base_url);
  stored.model = config.model;
  // Only the lower bound is applied: 1000 is saved as 5000, and larger values are kept as given.
  stored.timeout_ms = std::max(config.timeout_ms, kMinAiTimeoutMs);
  auto saved = store.save(std::move(stored));
  if (!saved) return std::unexpected(saved.error());
  return {};
}

core::Result<void> clear_ai_api_key(AiConfigStore& store) { return store.clear_secret(); }

}  // namespace qvl::app
