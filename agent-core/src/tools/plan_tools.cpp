#include "tools/plan_tools.h"

#include <string>
#include <utility>
#include <vector>

#include "plans/commit_plan.h"
#include "plans/operation_history.h"
#include "plans/plan.h"
#include "plans/plan_builder.h"
#include "plans/plan_preview.h"
#include "base/required_string_arg.h"

namespace qvl::core {

namespace {

const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

Result<Json> plan_changes(const std::filesystem::path& config_dir, const Access& access,
                          const CanonicalVault& vault, const Json& args) {
  const Json* changes = member(args, "changes");
  if (changes == nullptr || !changes->is_array()) return fail(kInvalidArgument, kChangesNotArrayMessage);
  std::string operation_id;
  if (const Json* id = member(args, "operationId"); id != nullptr && id->is_string()) {
    operation_id = id->get<std::string>();
  }
  std::vector<Json> actions(changes->begin(), changes->end());

  auto plan = build_plan(config_dir, access, vault, actions, operation_id, "batch");
  if (!plan) return std::unexpected(plan.error());
  plan->status = PlanStatus::Planned;

  // Only a missing record frees the identifier: an unreadable or damaged one may be the
  // recovery data of a committed operation, and a preview must never take its place.
  auto stored = find_operation_record(config_dir, vault, plan->id);
  if (!stored) return std::unexpected(stored.error());
  // A rolled-back record holds nothing committed: a retry under its id plans afresh.
  if (*stored && (*stored)->status != PlanStatus::RolledBack) {
    if ((*stored)->fingerprint != plan->fingerprint) return fail(kOperationIdReused, kPlanIdReusedMessage);
    return plan_preview(**stored);
  }
  if (auto saved = save_operation_record(config_dir, vault, *plan); !saved) {
    return std::unexpected(saved.error());
  }
  return plan_preview(*plan);
}

Result<Json> apply_changes(const std::filesystem::path& config_dir, const Access& access,
                           const CanonicalVault& vault, const Json& args) {
  const Json* confirmed = member(args, "confirmed");
  if (confirmed == nullptr || !confirmed->is_boolean() || !confirmed->get<bool>()) {
    return fail(kConfirmationRequired, kConfirmationRequiredMessage);
  }
  auto plan_id = required_string_arg(args, "planId");
  if (!plan_id) return std::unexpected(plan_id.error());
  auto record = load_operation_record(config_dir, vault, *plan_id);
  if (!record) return std::unexpected(record.error());
  // A pending record waits for recovery; a rolled-back one is committed again from the
  // start, every note checked against what it held when planned.
  if (record->status == PlanStatus::Pending) {
    return fail(kInvalidPlan, kPlanNotCommittableMessage);
  }
  return commit_plan(config_dir, access.generation, vault, std::move(*record));
}

}  // namespace qvl::core
