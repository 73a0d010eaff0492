#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "text_result.h"
#include "vault/vault_lock.h"

namespace qvl::app {

// The vault's "operation" lock for one changing page command, the same lock file the
// agent engine and the tool server take, so the three never change one vault at once.
// `config_dir` is the process's configuration folder once the agent state exists; before
// that (none) no lock is taken and the answer holds no lock. Taken without waiting:
// - the vault cannot be resolved: the system text alone;
// - held by anyone else, this process included: "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试";
// - the lock file cannot be used: "IO_ERROR: {system text}".
// The command takes it before it looks at its other arguments and keeps the answer until
// it has answered.
TextResult<std::optional<core::VaultLock>> lock_vault_operation(
    const std::optional<std::filesystem::path>& config_dir, std::string_view vault);

}  // namespace qvl::app
