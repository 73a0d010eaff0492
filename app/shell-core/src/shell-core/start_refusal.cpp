/*
 * Refuses the start when the update lease is live or cannot be read, or when the install pair does
 * not verify; with no parent folder it starts.
 */
#include "shell-core/start_refusal.h"

#include "install/install_check.h"

namespace qvl::shell {

bool start_refused(const std::optional<std::filesystem::path>& executable) {
  if (!executable || !executable->has_parent_path()) return false;
  auto install = executable->parent_path();
  auto updating = core::update_in_progress(install);
  if (!updating || *updating) return true;
  return !core::verify_install_pair(install).has_value();
}

}  // namespace qvl::shell
