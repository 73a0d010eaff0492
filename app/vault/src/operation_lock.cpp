/*
 * Takes the vault's operation lock without waiting, and turns each failure into the one text a
 * page command answers.
 */
#include "operation_lock.h"

#include "base/fault.h"

namespace qvl::app {

TextResult<std::optional<core::VaultLock>> lock_vault_operation(
    const std::optional<std::filesystem::path>& config_dir, std::string_view vault) {
  // Without a configuration folder this is a success holding an empty optional, so the caller goes
  // on without a lock.
  if (!config_dir) return std::optional<core::VaultLock>();
  auto canonical = core::canonical_vault(std::filesystem::path(vault));
  if (!canonical) return refuse(canonical.error().message);
  auto lock = core::acquire_vault_lock(*config_dir, *canonical, core::LockKey::kOperation);
  if (!lock) return refuse(core::fault_to_string(lock.error()));
  return std::optional<core::VaultLock>(std::move(*lock));
}

}  // namespace qvl::app
