/*
 * Keeps one process-wide set of resolved chosen paths behind a single mutex, so paths can be
 * remembered and looked up from different threads.
 */
#include "vault/chosen_paths.h"

#include "vault/vault_guards.h"

namespace qvl::app {

void ChosenPaths::remember(std::string_view path) {
  auto resolved = resolve_target_path(path);
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  paths_.insert(std::move(*resolved));
}

void ChosenPaths::remember_answer(const core::Json& answer) {
  // A dialog answers either one path text or an array of them; any non-string item in an array is
  // skipped.
  if (answer.is_string()) return remember(answer.get<std::string>());
  if (!answer.is_array()) return;
  for (const auto& item : answer) {
    if (item.is_string()) remember(item.get<std::string>());
  }
}

bool ChosenPaths::contains(const std::filesystem::path& resolved) const {
  std::lock_guard lock(mutex_);
  return paths_.contains(resolved);
}

ChosenPaths& chosen_paths() {
  static ChosenPaths paths;
  return paths;
}

}  // namespace qvl::app
