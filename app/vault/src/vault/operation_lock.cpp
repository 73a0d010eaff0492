#include "vault/operation_lock.h"

#include "base/fault.h"

namespace qvl::app {

core::Result<VaultOperationLock> lock_vault_operation(const std::optional<std::filesystem::path>& config_dir,
                                                    std::string_view vault) {
  auto canonical = core::canonical_vault(std::filesystem::path(vault));
  if (!config_dir) {
    // Nothing to refuse without a lock file: a vault that does not resolve is the
    // command's own refusal.
    if (!canonical) return VaultOperationLock(std::nullopt, std::nullopt);
    return VaultOperationLock(std::nullopt, VaultWalkLock(canonical->path(), VaultWalkLock::Side::kChange));
  }
  if (!canonical) return core::refuse(canonical.error().message);
  auto lock = core::acquire_vault_lock(*config_dir, *canonical, core::LockKey::kOperation);
  if (!lock) return std::unexpected(lock.error());
  return VaultOperationLock(std::move(*lock), VaultWalkLock(canonical->path(), VaultWalkLock::Side::kChange));
}

}  // namespace qvl::app
