#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/fault.h"
#include "vault/vault_lock.h"
#include "vault/vault_walk_lock.h"

namespace qvl::app {

// What a changing page command holds while it changes a vault: the "operation" lock file
// when one was taken (none before the agent state exists), and this process's change
// side of the vault's VaultWalkLock, so a search on the pool never walks the change half
// done.
class VaultOperationLock : public std::optional<core::VaultLock> {
 public:
  VaultOperationLock(std::optional<core::VaultLock> file_lock, std::optional<VaultWalkLock> walks)
      : std::optional<core::VaultLock>(std::move(file_lock)), walks_(std::move(walks)) {}

 private:
  std::optional<VaultWalkLock> walks_;
};

// The vault's "operation" lock for one changing page command, the same lock file the
// agent engine and the tool server take, so the three never change one vault at once.
// `config_dir` is the process's configuration folder once the agent state exists; before
// that (none) no lock file is taken and the answer holds none. Taken without waiting:
// - the vault cannot be resolved: the system text alone;
// - held by anyone else, this process included: "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试";
// - the lock file cannot be used: "IO_ERROR: {system text}".
// Then the change side of the walk lock is taken, which waits for a search still walking
// the vault (one that resolves). The command takes it before it looks at its other
// arguments and keeps the answer until it has answered.
core::Result<VaultOperationLock> lock_vault_operation(const std::optional<std::filesystem::path>& config_dir,
                                                    std::string_view vault);

}  // namespace qvl::app
