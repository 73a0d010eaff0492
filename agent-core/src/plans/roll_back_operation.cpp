#include "plans/roll_back_operation.h"

#include <utility>

#include "vault/resolve_change_path.h"
#include "plans/operation_history.h"
#include "plans/plan_file_steps.h"
#include "vault/relative_path.h"

namespace qvl::core {
namespace {

Result<void> restore_change(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                            const Change& change) {
  auto target = resolve_change_path(config_dir, vault, change.path);
  if (!target) return std::unexpected(target.error());
  auto content = read_change_target(*target);
  if (!content) return std::unexpected(content.error());

  if (content->present) {
    // Already as it was before: writing it again would change nothing, and on a full
    // disk or a read-only vault would keep the record pending for every later call.
    if (content->base64 && content->base64 == change.before) return {};
    if (content->base64 && change.after && content->base64 == change.after) {
      return change.before ? write_change_side(*target, *change.before)
                           : remove_change_target(*target);
    }
    return fail(kRecoveryConflict, kRecoveryConflictMessage);
  }
  if (change.before && change.after) return fail(kRecoveryConflict, kRecoveryConflictMessage);
  if (change.before) return write_change_side(*target, *change.before);
  return {};
}

}  // namespace

Result<void> roll_back_operation(const std::filesystem::path& config_dir,
                                 const CanonicalVault& vault, Plan plan) {
  for (const auto& directory : plan.remove_directories) {
    auto resolved = resolve_relative_path(vault, directory);
    if (!resolved) return std::unexpected(resolved.error());
    if (auto made = make_category(resolved->full); !made) return std::unexpected(made.error());
  }

  for (auto it = plan.changes.rbegin(); it != plan.changes.rend(); ++it) {
    if (auto restored = restore_change(config_dir, vault, *it); !restored)
      return std::unexpected(restored.error());
  }

  for (auto it = plan.directories.rbegin(); it != plan.directories.rend(); ++it) {
    auto resolved = resolve_relative_path(vault, *it);
    if (!resolved) return std::unexpected(resolved.error());
    auto state = folder_state(resolved->full);
    if (state && *state == FolderState::kAbsent) continue;
    // Whatever keeps the category from going (a user's file in it, a file put at its
    // name), the category and the record stay for a person to look at.
    if (!state || !remove_empty_category(resolved->full))
      return fail(kRecoveryConflict, kCategoryKeptMessage);
  }

  plan.status = PlanStatus::RolledBack;
  return save_operation_record(config_dir, vault, plan);
}

}  // namespace qvl::core
