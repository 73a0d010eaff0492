/*
 * Scans the folder's entries for a name starting with "renderD"; a missing or unreadable folder
 * counts as having none.
 */
#include "gpu_render_node.h"

#include <system_error>

namespace qvl::sys {

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace qvl::sys
