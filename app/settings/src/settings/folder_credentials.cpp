/*
 * Passes each call to the system credential store, using the kind and this configuration folder's
 * text as the entry's key. The store's text errors become faults with no code whose detail is that
 * text.
 */
#include "settings/folder_credentials.h"

#include "credential_store.h"

namespace qvl::app {

bool FolderCredentials::reachable() const { return sys::secret_service_reachable(); }

core::Result<std::optional<std::string>> FolderCredentials::load(std::string_view kind) const {
  auto secret = sys::load_credential({kind, config_folder_});
  if (!secret) return core::refuse(secret.error());
  // The optional is moved out unchanged, so a missing entry is an empty value rather than a fault.
  return std::move(*secret);
}

core::Result<void> FolderCredentials::save(std::string_view kind, std::string_view secret, std::string_view label) const {
  if (auto saved = sys::save_credential({kind, config_folder_}, secret, label); !saved) return core::refuse(saved.error());
  return {};
}

core::Result<void> FolderCredentials::clear(std::string_view kind) const {
  if (auto cleared = sys::clear_credential({kind, config_folder_}); !cleared) return core::refuse(cleared.error());
  return {};
}

}  // namespace qvl::app
