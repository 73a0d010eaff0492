/*
 * Forwards each credential call to the system credential store, keyed by the kind together with
 * this configuration folder's text, so two configuration folders never meet on one entry. The
 * store's text errors are passed through unchanged.
 */
#include "folder_credentials.h"

#include "credential_store.h"

namespace qvl::app {

bool FolderCredentials::reachable() const { return sys::secret_service_reachable(); }

std::expected<std::optional<std::string>, std::string> FolderCredentials::load(std::string_view kind) const {
  return sys::load_credential({kind, config_folder_});
}

std::expected<void, std::string> FolderCredentials::save(std::string_view kind, std::string_view secret,
                                                         std::string_view label) const {
  return sys::save_credential({kind, config_folder_}, secret, label);
}

std::expected<void, std::string> FolderCredentials::clear(std::string_view kind) const {
  return sys::clear_credential({kind, config_folder_});
}

}  // namespace qvl::app
