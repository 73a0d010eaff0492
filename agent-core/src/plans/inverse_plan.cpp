/*
 * Builds the undo plan for a committed record by copying it and exchanging each change's sides,
 * the moves and the category lists.
 */
#include "plans/inverse_plan.h"

#include <utility>

#include "plans/plan_fingerprint.h"

namespace qvl::core {

Plan inverse_plan(const Plan& record, std::string new_id, std::string generation) {
  Plan inverse = record;
  inverse.id = std::move(new_id);
  inverse.operation = "restore";
  inverse.generation = std::move(generation);
  inverse.status = PlanStatus::Planned;
  inverse.moves.clear();
  for (const auto& [from, to] : record.moves) inverse.moves[to] = from;
  inverse.observed.clear();
  inverse.directories = record.remove_directories;
  inverse.remove_directories = record.directories;
  for (auto& change : inverse.changes) std::swap(change.before, change.after);
  // Computed only after the swap, so it covers the exchanged sides.
  inverse.fingerprint = inverse_plan_fingerprint(inverse.changes);
  return inverse;
}

}  // namespace qvl::core
