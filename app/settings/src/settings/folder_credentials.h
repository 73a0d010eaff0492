#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::app {

// The credential store's entries of one configuration folder: each entry is found by its
// kind and by the folder's text, so a second configuration folder never shares a secret.
// Every call may block on the session bus (sys::load_credential and its siblings); a
// refusal is a fault with no code whose detail is the credential store's reason.
class FolderCredentials {
 public:
  explicit FolderCredentials(const std::filesystem::path& config_folder) : config_folder_(config_folder.native()) {}

  // Whether a Secret Service answers at all (sys::secret_service_reachable).
  bool reachable() const;
  // The stored secret, or none when there is no entry.
  core::Result<std::optional<std::string>> load(std::string_view kind) const;
  // Creates or replaces the entry; `label` is what keyring managers show for it.
  core::Result<void> save(std::string_view kind, std::string_view secret, std::string_view label) const;
  // Removes the entry; an absent one is no error.
  core::Result<void> clear(std::string_view kind) const;

 private:
  std::string config_folder_;
};

}  // namespace qvl::app
