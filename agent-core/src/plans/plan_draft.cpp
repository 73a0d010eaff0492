#include "plans/plan_draft.h"

namespace qvl::core {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool has_change_ignoring_case(const PlanDraft& draft, std::string_view path) {
  for (const auto& [key, change] : draft.changes) {
    if (equal_ignoring_ascii_case(key, path)) return true;
  }
  return false;
}

}  // namespace qvl::core
