#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"
#include "settings/secret_settings_store.h"
#include "webdav/webdav_config.h"

namespace qvl::app {

// The credential store's kind of the WebDAV password.
inline constexpr std::string_view kWebDavPasswordCredentialKind = "webdav-password";

// "webdav-config.json" with the password in the credential store, by the rules of
// SecretSettingsStore; a save over a file that cannot be read is refused. The store's lock
// also covers "webdav-sync-state.json".
// Errors, with "WebDAV 配置" as the subject: those of SecretSettingsStore.
using WebDavConfigStore = SecretSettingsStore<WebDavConfig>;
std::shared_ptr<WebDavConfigStore> new_webdav_config_store(SettingsFolder folder, FolderCredentials credentials);

// The settings with the password, for the push and the connection test.
core::Result<WebDavConfig> read_webdav_config(WebDavConfigStore& store);

// The settings a form holds, as a save stores them: the address and the user name
// trimmed, the remote folder normalised, at least kMinWebDavIntervalMs, and
// `kept_password` when the form's password is empty (the password is never trimmed).
WebDavConfig webdav_config_from_form(const WebDavConfig& given, std::string kept_password);

// The stored password ("" when none), read as read_webdav_config reads it.
core::Result<std::string> stored_webdav_password(WebDavConfigStore& store);

// The page's commands. load and save answer the page's view of the settings
// (webdav_config_view, without the password); clear answers nothing. save stores the
// form as webdav_config_from_form makes it, an empty password keeping the stored one.
core::Result<core::OrderedJson> load_webdav_config(WebDavConfigStore& store);
core::Result<core::OrderedJson> save_webdav_config(WebDavConfigStore& store, const WebDavConfig& config);
core::Result<void> clear_webdav_password(WebDavConfigStore& store);

}  // namespace qvl::app
