/*
 * Checks each tool call against the user's current grant and pins the process to the first vault
 * that passes. The grant is reloaded on every call, and the shared PinnedVault is compared and set
 * under its mutex.
 */
#include "vault_guard.h"

#include <fmt/format.h>

#include "vault/access.h"
#include "vault/canonical_vault.h"

namespace qvl::server {

core::Result<core::VaultPin> pin_authorised_vault(const ToolServerState& server) {
  auto access = core::load_access(server.config_dir);
  if (!access) return std::unexpected(access.error());
  if (!access->enabled) return core::fail(kPermissionDenied, kNotAuthorisedMessage);
  auto vault = core::canonical_vault(access->vault_path);
  if (!vault) {
    return core::fail(kIoError,
                      fmt::format("无法读取已授权笔记库目录 {}：{}", access->vault_path, vault.error().message));
  }

  // The lock spans both the comparison and the assignment, so two racing first calls cannot pin
  // different vaults.
  std::lock_guard hold(server.pinned_vault->mutex);
  auto& pinned = server.pinned_vault->vault;
  if (pinned && *pinned != *vault) return core::fail(kVaultChanged, kVaultChangedMessage);
  // When the pin already matches, this reassigns an equal value.
  pinned = *vault;
  return core::VaultPin{*std::move(vault), std::move(access->generation)};
}

}  // namespace qvl::server
