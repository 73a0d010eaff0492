/*
 * Keeps one process-wide optional folder behind a function-local mutex. Reads copy it out under
 * that lock, and the setter fills only an empty cell.
 */
#include "shared_config_dir.h"

#include <mutex>

namespace qvl::app {
namespace {

std::mutex& cell_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::filesystem::path>& cell() {
  static std::optional<std::filesystem::path> dir;
  return dir;
}

}  // namespace

std::optional<std::filesystem::path> shared_config_dir() {
  std::lock_guard lock(cell_mutex());
  return cell();
}

bool set_shared_config_dir(const std::filesystem::path& dir) {
  std::lock_guard lock(cell_mutex());
  if (cell()) return false;
  cell() = dir;
  return true;
}

}  // namespace qvl::app
