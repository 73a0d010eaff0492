/*
 * Names a lock file for each vault and key under config_dir/agent-locks and takes a file lock on
 * it without waiting. acquire_session_lock canonicalises a raw vault path first, so every spelling
 * of one vault reaches the same hash and the same file.
 */
#include "vault/vault_lock.h"

#include <string>

#include "create_folders.h"
#include "vault/vault_hash.h"

namespace qvl::core {

std::string_view lock_key_name(LockKey key) {
  switch (key) {
    case LockKey::kOperation:
      return "operation";
    case LockKey::kSession:
      return "session";
  }
  // Reached only for a value outside the enum, which is then read as "operation".
  return "operation";
}

std::filesystem::path vault_lock_path(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                      LockKey key) {
  // For example, "agent-locks/{hash}-session.lock" for the session key.
  return config_dir / "agent-locks" /
         (vault_hash(vault) + "-" + std::string(lock_key_name(key)) + ".lock");
}

Result<VaultLock> acquire_vault_lock(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                     LockKey key) {
  std::filesystem::path file = vault_lock_path(config_dir, vault, key);
  if (auto made = sys::create_folders(file.parent_path(), 0700); !made) {
    return std::unexpected(io_fault(made.error()));
  }
  // An outer error is a system failure; an empty inner value means another handle holds the lock.
  auto locked = sys::try_lock_file(file);
  if (!locked) return std::unexpected(io_fault(locked.error()));
  if (!locked->has_value()) return fail(kAppBusy, kVaultBusyMessage);
  return VaultLock(std::move(**locked));
}

Result<VaultLock> acquire_session_lock(const std::filesystem::path& config_dir,
                                       const std::filesystem::path& vault) {
  auto canonical = canonical_vault(vault);
  if (!canonical) return std::unexpected(canonical.error());
  return acquire_vault_lock(config_dir, *canonical, LockKey::kSession);
}

}  // namespace qvl::core
