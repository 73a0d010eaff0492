#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "ai/ai_config.h"
#include "base/fault.h"
#include "base/json.h"
#include "settings/secret_settings_store.h"

namespace qvl::app {

// The credential store's kind of the provider key.
inline constexpr std::string_view kAiKeyCredentialKind = "ai-api-key";

// "ai-config.json" with the provider key in the credential store, by the rules of
// SecretSettingsStore. A read also brings the model up to date: trimmed, and Kimi's retired
// "kimi-k2.5" read as "moonshot-v1-auto", the file then rewritten. A save over a file that
// cannot be read sets that file aside to "ai-config.json.bak" first, so the user can
// repair the settings from the program; the backup is never replaced.
// Errors, with "AI 配置" as the subject: those of SecretSettingsStore.
using AiConfigStore = SecretSettingsStore<AiConfig>;
std::shared_ptr<AiConfigStore> new_ai_config_store(SettingsFolder folder, FolderCredentials credentials);

// The settings with the key, for the AI requests.
core::Result<AiConfig> read_ai_config(AiConfigStore& store);

// The page's commands. save stores the base address normalised, at least
// kMinAiTimeoutMs, and the key trimmed (a blank one keeps the stored key); a key with a
// control character is refused, since it would end up in a request header.
core::Result<core::OrderedJson> load_ai_config(AiConfigStore& store);
core::Result<void> save_ai_config(AiConfigStore& store, const AiConfig& config);
core::Result<void> clear_ai_api_key(AiConfigStore& store);

}  // namespace qvl::app
