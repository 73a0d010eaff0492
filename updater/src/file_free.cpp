/*
 * Adapts two platform file probes to UpdateResult, turning their errors into status-20 failures.
 */
#include "file_free.h"

#include "entry_status.h"
#include "file_in_use.h"

namespace qvl::update {

UpdateResult<bool> is_file_free(const std::filesystem::path& file) {
  auto use = sys::probe_file_use(file);
  if (!use) return os_failure(use.error());
  return *use == sys::FileUse::Free;
}

UpdateResult<bool> path_exists(const std::filesystem::path& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  if (!kind) return os_failure(kind.error());
  // An empty kind means nothing is at the path, which answers false.
  return kind->has_value();
}

}  // namespace qvl::update
