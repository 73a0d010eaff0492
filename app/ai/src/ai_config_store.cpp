/*
 * Loads and stores the AI settings, kept in a private settings file with the API key held apart in
 * the system credential store. Every public function takes one process-wide mutex, then calls
 * read_locked or write_locked, which expect it held. write_locked stores or clears the key first
 * and writes the file only after that succeeded. read_locked falls back to defaults when there is
 * no file, moves a key still found in the file into the credential store, and rewrites the file
 * when it trims or replaces the model.
 */
#include "ai_config_store.h"

#include <algorithm>
#include <mutex>

#include "ai_provider.h"
#include "base/ascii_case.h"
#include "base/unicode_text.h"
#include "credential_store.h"
#include "rename_no_replace.h"
#include "settings_file.h"
#include "vault/write_atomic.h"

namespace qvl::app {
namespace {

// A function-local static, so within this process save and clear run their read-modify-write with
// no other caller's write in between.
std::mutex& settings_lock() {
  static std::mutex lock;
  return lock;
}

// kFileUnreadable marks a file that could not be read or parsed, which save_ai_config can set
// aside and retry; kElsewhere is any other failure.
enum class ReadFailure { kElsewhere, kFileUnreadable };
struct ReadError {
  ReadFailure where;
  std::string text;
};

// `need_key` false: without a keyring no key can have been stored, so the settings that
// need none still load (with no key) instead of failing.
std::expected<std::string, std::string> stored_key(const std::string& config_dir, bool need_key) {
  if (!need_key && !sys::secret_service_reachable()) return std::string();
  auto key = sys::load_credential({kAiKeyCredentialKind, config_dir});
  if (!key) return std::unexpected("读取 AI 配置失败: " + key.error());
  // No stored entry gives an empty key rather than an error.
  return key->value_or(std::string());
}

// Writes the file alone; the key is left where it is.
std::expected<void, std::string> write_file(const std::filesystem::path& path, const AiConfig& config) {
  auto bytes = ai_config_file_bytes(config);
  if (!bytes) return std::unexpected("序列化 AI 配置失败: " + bytes.error());
  auto written = core::write_atomic(path, *bytes, core::FileMode::kPrivate);
  if (!written) return std::unexpected("写入 AI 配置失败: " + written.error().message);
  return {};
}

std::expected<void, std::string> write_locked(const AiConfig& config) {
  auto path = ai_config_path();
  if (!path) return std::unexpected(path.error());
  auto dir = config_dir_text();
  if (!dir) return std::unexpected(dir.error());
  sys::CredentialEntry entry{kAiKeyCredentialKind, *dir};
  // Without a keyring there is no stored key to clear.
  bool nothing_to_clear = config.api_key.empty() && !sys::secret_service_reachable();
  auto stored = nothing_to_clear          ? std::expected<void, std::string>()
                : config.api_key.empty() ? sys::clear_credential(entry)
                                         : sys::save_credential(entry, config.api_key, "Quorvel AI API Key");
  if (!stored) return std::unexpected("写入 AI 配置失败: " + stored.error());
  return write_file(*path, config);
}

std::expected<AiConfig, ReadError> read_locked(bool need_key) {
  auto elsewhere = [](std::string text) { return std::unexpected(ReadError{ReadFailure::kElsewhere, std::move(text)}); };
  auto unreadable = [](std::string text) {
    return std::unexpected(ReadError{ReadFailure::kFileUnreadable, std::move(text)});
  };
  auto path = ai_config_path();
  if (!path) return elsewhere(path.error());
  auto dir = config_dir_text();
  if (!dir) return elsewhere(dir.error());

  auto stored = read_settings_text(*path, "读取 AI 配置失败");
  if (!stored) return unreadable(std::move(stored.error()));
  // No file yet: the defaults, with whatever key the credential store holds.
  if (!*stored) {
    AiConfig config = default_ai_config();
    auto key = stored_key(*dir, need_key);
    if (!key) return elsewhere(key.error());
    config.api_key = std::move(*key);
    return config;
  }

  auto file = ai_config_from_file_text(**stored);
  // A parse failure counts as unreadable, like a read failure, so saving moves the file aside.
  if (!file) return unreadable("解析 AI 配置失败: " + file.error());

  AiConfig config = std::move(file->config);
  if (!file->key_in_file) {
    auto key = stored_key(*dir, need_key);
    if (!key) return elsewhere(key.error());
    config.api_key = std::move(*key);
  }
  const std::string model_in_file = config.model;
  // Example: provider Kimi with model " KIMI-K2.5 " is trimmed to "KIMI-K2.5", matches ignoring
  // ASCII case and becomes "moonshot-v1-auto".
  config.model = std::string(core::trim_unicode_whitespace(config.model));
  static constexpr std::string_view kRetiredKimiModel = "kimi-k2.5";
  if (is_kimi_provider(config.provider) && core::equal_ignoring_ascii_case(config.model, kRetiredKimiModel)) {
    config.model = "moonshot-v1-auto";
  }

  // Failures of these rewrites are not returned; the config just read is returned either way.
  if (file->key_in_file) {
    // Moves the key out of the file: stored first, and the file rewritten without it.
    (void)write_locked(config);
  } else if (config.model != model_in_file) {
    (void)write_file(*path, config);
  }
  return config;
}

// Run on the trimmed key, so whitespace around it is removed rather than refused, while "ab\ncd"
// is refused.
bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::expected<std::filesystem::path, std::string> ai_config_path() { return settings_file_path("ai-config.json"); }

std::expected<AiConfig, std::string> read_ai_config() {
  std::lock_guard hold(settings_lock());
  // Reading never needs the key, so with no keyring the settings still load without one.
  auto config = read_locked(false);
  if (!config) return std::unexpected(std::move(config.error().text));
  return std::move(*config);
}

std::expected<void, std::string> write_ai_config(const AiConfig& config) {
  std::lock_guard hold(settings_lock());
  return write_locked(config);
}

std::expected<core::OrderedJson, std::string> load_ai_config() {
  auto config = read_ai_config();
  if (!config) return std::unexpected(config.error());
  return ai_config_view(*config);
}

std::expected<void, std::string> save_ai_config(const AiConfig& config) {
  const std::string typed_key(core::trim_unicode_whitespace(config.api_key));
  if (has_control_character(typed_key)) {
    return std::unexpected(std::string("写入 AI 配置失败: API Key 不能包含控制字符（如换行）"));
  }
  std::lock_guard hold(settings_lock());
  // A typed key replaces the stored one, which is then read only to keep the old refusal
  // where no keyring can take the new one.
  const bool need_key = !typed_key.empty();
  auto current = read_locked(need_key);
  if (!current && current.error().where == ReadFailure::kFileUnreadable) {
    // The broken file goes aside whole, never overwritten, so nothing the user wrote in
    // it is lost; the settings then start again from the defaults.
    auto path = ai_config_path();
    if (!path) return std::unexpected(path.error());
    // rename_no_replace will not overwrite an existing .bak; the original read error is then
    // returned and nothing is written.
    auto moved = sys::rename_no_replace(*path, path->string() + ".bak");
    if (!moved) return std::unexpected(current.error().text);
    // With the file gone, this read takes the no-file path and starts from the defaults.
    current = read_locked(need_key);
  }
  if (!current) return std::unexpected(std::move(current.error().text));

  AiConfig stored;
  // Only these fields are taken from the caller; the key is the typed one or, when none was typed,
  // the one already stored.
  stored.enabled = config.enabled;
  stored.provider = config.provider;
  stored.base_url = normalize_base_url(config.provider, config.base_url);
  stored.model = config.model;
  // Only a lower bound here; chat_time_limit applies the upper one when a request is sent.
  stored.timeout_ms = std::max(config.timeout_ms, kMinAiTimeoutMs);
  stored.api_key = typed_key.empty() ? current->api_key : typed_key;
  return write_locked(stored);
}

std::expected<void, std::string> clear_ai_api_key() {
  std::lock_guard hold(settings_lock());
  auto current = read_locked(false);
  if (!current) return std::unexpected(std::move(current.error().text));
  // Writing an empty key makes write_locked clear the stored credential, or skip that when no
  // keyring is reachable.
  current->api_key.clear();
  return write_locked(*current);
}

}  // namespace qvl::app
