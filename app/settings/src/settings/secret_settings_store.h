#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/fault.h"
#include "settings/folder_credentials.h"
#include "rename_no_replace.h"
#include "settings/settings_file.h"
#include "settings/settings_folder.h"
#include "vault/write_atomic.h"

namespace qvl::app {

// What a settings file held: the settings, and whether it held the secret too (an older
// release kept it there; it is to move into the credential store).
template <class Settings>
struct StoredSettings {
  Settings settings;
  bool secret_in_file = false;
  // False for the defaults that stand in for a file that is not there.
  bool exists = true;
};

// One kind of settings whose file lies in the configuration folder and whose one secret
// lives in the credential store only.
template <class Settings>
struct SecretSettingsKind {
  std::string_view file_name;
  // The settings' name in the faults' contexts: "读取 {subject}失败" and its siblings.
  std::string_view subject;
  std::string_view credential_kind;
  std::string_view credential_label;
  // The member the credential store keeps; empty means none.
  std::string Settings::*secret;
  Settings (*defaults)();
  // The file's text read by the settings' own rules; the error is the reader's reason.
  std::expected<StoredSettings<Settings>, std::string> (*from_file_text)(std::string_view text);
  // The file's bytes, never holding the secret; the error is the reason.
  std::expected<std::string, std::string> (*file_bytes)(const Settings& settings);
  // Brings settings an older release wrote up to date; answers whether anything changed,
  // and the file is then rewritten. None: nothing to bring up to date.
  bool (*bring_up_to_date)(Settings& settings) = nullptr;
  // What a save does over a file that cannot be read or parsed: refuse with the reading's
  // text (false), or move it aside whole to "<file>.bak", never replacing an earlier one,
  // and save over the defaults (true).
  bool set_unreadable_file_aside = false;
};

// The settings file and its secret, kept together by one set of rules for every kind:
// - A read answers the file's settings (the defaults without a file) with the stored
//   secret. A credential store that cannot be reached holds no secret this program can
//   use, so the read answers none rather than failing. A secret found in the file is
//   moved: stored first, then the file rewritten without it; a failed move is ignored
//   and tried again by the next read.
// - A save with an empty secret keeps the stored one without asking the credential store;
//   a non-empty one replaces it. The secret is stored before the file is written, and the
//   file is written only once the secret is stored.
// - Only clear_secret removes a stored secret, and a credential store that cannot be
//   reached is a failure of it: the secret could still be stored there.
// Files are replaced atomically, 0600. One lock of the store covers every read that may
// write back and every write, so no two interleave their secret and file: a secret moved
// out of an old file can never land after a save and put the old one back.
// Faults, by their contexts, with the reason as the detail: "创建配置目录失败",
// "读取 {subject}失败", "解析 {subject}失败", "序列化 {subject}失败", "写入 {subject}失败".
template <class Settings>
class SecretSettingsStore {
 public:
  using Result = core::Result<Settings>;

  SecretSettingsStore(const SecretSettingsKind<Settings>& kind, SettingsFolder folder, FolderCredentials credentials)
      : kind_(kind), folder_(std::move(folder)), credentials_(std::move(credentials)) {}

  const SettingsFolder& folder() const { return folder_; }
  // Held by every call below; other files of the same settings may share it.
  std::mutex& lock() { return lock_; }

  Result read() {
    std::lock_guard hold(lock_);
    return read_locked();
  }

  // Stores `form` as it is but for an empty secret, which keeps the stored one. Answers
  // the settings written, the secret as given (empty when the stored one was kept).
  Result save(Settings form) {
    std::lock_guard hold(lock_);
    auto current = read_file_locked();
    if (!current && kind_.set_unreadable_file_aside) {
      auto path = folder_.file(kind_.file_name);
      if (!path) return std::unexpected(path.error());
      // The broken file goes aside whole, never overwritten, so nothing the user wrote in
      // it is lost; the settings then start again from the defaults.
      if (!sys::rename_no_replace(*path, path->string() + ".bak")) return std::unexpected(current.error());
      current = read_file_locked();
    }
    if (!current) return std::unexpected(std::move(current.error()));
    // A secret an older release left in the file, not yet moved, is kept as a stored one.
    if ((form.*kind_.secret).empty() && current->secret_in_file) {
      form.*kind_.secret = std::move(current->settings.*kind_.secret);
    }
    if (auto written = write_locked(form); !written) return std::unexpected(written.error());
    return form;
  }

  // Removes the stored secret, then rewrites the file with the other settings as they are
  // (the defaults when there was none).
  core::Result<void> clear_secret() {
    std::lock_guard hold(lock_);
    auto current = read_file_locked();
    if (!current) return std::unexpected(std::move(current.error()));
    if (auto cleared = credentials_.clear(kind_.credential_kind); !cleared) {
      return core::refuse(context("写入 "), std::move(cleared.error()));
    }
    Settings settings = std::move(current->settings);
    (settings.*kind_.secret).clear();
    return write_locked(settings);
  }

  // Whether a secret is stored; none when the credential store cannot answer.
  bool holds_secret() {
    std::lock_guard hold(lock_);
    auto secret = stored_secret();
    return secret && !secret->empty();
  }

 private:
  // "读取 AI 配置失败" and its siblings.
  std::string context(std::string_view verb) const { return std::string(verb) + std::string(kind_.subject) + "失败"; }

  core::Result<std::string> stored_secret() const {
    if (!credentials_.reachable()) return std::string();
    auto secret = credentials_.load(kind_.credential_kind);
    if (!secret) return core::refuse(context("读取 "), std::move(secret.error()));
    return secret->value_or(std::string());
  }

  // The file's settings alone, with a secret only when the file held one; the credential
  // store is not asked. No file gives the defaults.
  core::Result<StoredSettings<Settings>> read_file_locked() const {
    auto path = folder_.file(kind_.file_name);
    if (!path) return std::unexpected(path.error());
    auto stored = read_settings_text(*path, context("读取 "));
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) return StoredSettings<Settings>{kind_.defaults(), false, false};
    auto file = kind_.from_file_text(**stored);
    if (!file) return core::refuse(context("解析 "), file.error());
    return std::move(*file);
  }

  Result read_locked() {
    auto file = read_file_locked();
    if (!file) return std::unexpected(std::move(file.error()));
    Settings settings = std::move(file->settings);
    const bool changed = file->exists && kind_.bring_up_to_date && kind_.bring_up_to_date(settings);
    if (file->secret_in_file) {
      (void)write_locked(settings);
      return settings;
    }
    auto secret = stored_secret();
    if (!secret) return std::unexpected(std::move(secret.error()));
    // Only the file is rewritten: the credential store is written only to move a secret
    // out of the file.
    if (changed) (void)write_file(settings);
    settings.*kind_.secret = std::move(*secret);
    return settings;
  }

  core::Result<void> write_file(const Settings& settings) const { return write_locked(settings, false); }

  // The bytes are made before anything is stored, so settings that cannot be written
  // change nothing, the secret included.
  core::Result<void> write_locked(const Settings& settings, bool store_secret = true) const {
    auto path = folder_.file(kind_.file_name);
    if (!path) return std::unexpected(path.error());
    auto bytes = kind_.file_bytes(settings);
    if (!bytes) return core::refuse(context("序列化 "), bytes.error());
    const std::string& secret = settings.*kind_.secret;
    if (store_secret && !secret.empty()) {
      auto stored = credentials_.save(kind_.credential_kind, secret, kind_.credential_label);
      if (!stored) return core::refuse(context("写入 "), std::move(stored.error()));
    }
    // The write's own code stays out of the text, which names the settings instead.
    auto written = core::write_atomic(*path, *bytes, core::FileMode::kPrivate);
    if (!written) return core::refuse(context("写入 "), written.error().message);
    return {};
  }

  const SecretSettingsKind<Settings>& kind_;
  SettingsFolder folder_;
  FolderCredentials credentials_;
  std::mutex lock_;
};

}  // namespace qvl::app
