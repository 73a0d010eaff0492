/*
 * A mutex-guarded queue of paths: queue fills it without duplicates and take drains it whole.
 */
#include "shell-core/opened_files_state.h"

#include <algorithm>
#include <utility>

namespace qvl::shell {

void OpenedFilesState::queue(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::lock_guard lock(mutex_);
  for (const auto& path : paths) {
    if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
  }
}

std::vector<std::string> OpenedFilesState::take() {
  std::lock_guard lock(mutex_);
  // std::exchange hands out the vector and leaves an empty one in its place, all under the same
  // lock.
  return std::exchange(paths_, {});
}

}  // namespace qvl::shell
