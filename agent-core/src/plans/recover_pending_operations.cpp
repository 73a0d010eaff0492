/*
 * Brings a vault back from interrupted commits. recover_pending_operations rolls back each pending
 * record under the folder lock. pending_operations_undone only checks whether the files already
 * match their state before each pending operation.
 */
#include "plans/recover_pending_operations.h"

#include <utility>

#include "plans/commit_plan.h"
#include "plans/operation_history.h"
#include "plans/roll_back_operation.h"

namespace qvl::core {

Result<void> recover_pending_operations(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                        CommitFiles& files) {
  auto pending = pending_operation_records(config_dir, vault);
  if (!pending) return std::unexpected(pending.error());
  // Returning before lock_vault_folder keeps the common case, with no pending record, from taking
  // the folder lock at all.
  if (pending->empty()) return {};
  auto folder_lock = lock_vault_folder(vault);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  for (Plan& plan : *pending) {
    // `*pending` is not used after the loop, so each plan is moved into roll_back_operation, which
    // takes it by value.
    if (auto undone = roll_back_operation(config_dir, vault, std::move(plan), files); !undone) {
      return std::unexpected(undone.error());
    }
  }
  return {};
}

Result<bool> pending_operations_undone(const std::filesystem::path& config_dir, const CanonicalVault& vault) {
  auto pending = pending_operation_records(config_dir, vault);
  if (!pending) return std::unexpected(pending.error());
  for (const Plan& plan : *pending) {
    auto undone = operation_undone(config_dir, vault, plan);
    if (!undone) return std::unexpected(undone.error());
    // The first record whose files are not yet back answers false. An empty pending list answers
    // true.
    if (!*undone) return false;
  }
  return true;
}

}  // namespace qvl::core
