#include "plans/recover_pending_operations.h"

#include <utility>

#include "plans/operation_history.h"
#include "plans/roll_back_operation.h"

namespace qvl::core {

Result<void> recover_pending_operations(const std::filesystem::path& config_dir,
                                        const CanonicalVault& vault) {
  auto pending = pending_operation_records(config_dir, vault);
  if (!pending) return std::unexpected(pending.error());
  for (Plan& plan : *pending) {
    if (auto undone = roll_back_operation(config_dir, vault, std::move(plan)); !undone) {
      return std::unexpected(undone.error());
    }
  }
  return {};
}

}  // namespace qvl::core
