#pragma once

#include <filesystem>
#include <string_view>

#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "file_lock.h"

namespace qvl::core {

// What a vault lock keeps apart. Locks of different keys never conflict.
enum class LockKey {
  kOperation,  // "operation": every change of the vault, held for a whole tool call or command
  kSession,    // "session": the desktop program's vault, or the tool server working without it
};

// The key's name in the lock file's name: "operation" or "session".
std::string_view lock_key_name(LockKey key);

// The message of a vault lock held by another handle.
inline constexpr std::string_view kVaultBusyMessage = "笔记库正在被另一操作使用，请稍后重试";

// A held vault lock. Releasing it, or dropping it, unlocks and closes the lock file; the
// system ends the lock at the latest when the holding process ends, however it ends, so
// a crashed holder never leaves a vault locked. A program started while it is held does
// not inherit it.
class VaultLock {
 public:
  VaultLock(VaultLock&&) noexcept = default;
  VaultLock& operator=(VaultLock&&) noexcept = default;

  void release() { lock_.release(); }

 private:
  friend Result<VaultLock> acquire_vault_lock(const std::filesystem::path&, const CanonicalVault&, LockKey);
  explicit VaultLock(sys::FileLock lock) : lock_(std::move(lock)) {}

  sys::FileLock lock_;
};

// The lock file of a vault and key: "agent-locks/{vault hash}-{key}.lock" under the
// configuration folder. It is empty, made on first use and never deleted.
std::filesystem::path vault_lock_path(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                      LockKey key);

// Takes the vault's lock for `key` without waiting. The lock belongs to the returned
// handle, so a second attempt fails while it is held, from another process or from this
// one. Creates "agent-locks" (0700, with missing parents) and the lock file (0600).
// - held by another handle: APP_BUSY kVaultBusyMessage;
// - any other failure (the folder cannot be made, the file cannot be opened, the system
//   cannot lock it): IO_ERROR with the system's message.
Result<VaultLock> acquire_vault_lock(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                     LockKey key);

// The "session" lock of a vault given in any form: resolves it first (IO_ERROR when that
// fails), then acquire_vault_lock with LockKey::kSession.
Result<VaultLock> acquire_session_lock(const std::filesystem::path& config_dir,
                                       const std::filesystem::path& vault);

}  // namespace qvl::core
