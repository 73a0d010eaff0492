/*
 * Answers the case-blind duplicate question with a linear scan over every change key, using
 * ASCII-only folding.
 */
#include "plans/plan_draft.h"

#include "base/ascii_case.h"

namespace qvl::core {

bool has_change_ignoring_case(const PlanDraft& draft, std::string_view path) {
  for (const auto& [key, change] : draft.changes) {
    if (equal_ignoring_ascii_case(key, path)) return true;
  }
  return false;
}

}  // namespace qvl::core
