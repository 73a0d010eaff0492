#include "scratch_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <string>

namespace qvl::sys {

// Appends mkdtemp's six X's to parent/prefix, and mkdtemp replaces them in place, so the string
// names the created folder.
SysResult<std::filesystem::path> new_scratch_folder(const std::filesystem::path& parent, std::string_view prefix) {
  // A '/' would place the folder outside `parent`.
  if (prefix.find('/') != std::string_view::npos) return std::unexpected(OsError::from_errno(EINVAL));
  std::string name = (parent / prefix).native() + "XXXXXX";
  if (!::mkdtemp(name.data())) return std::unexpected(OsError::last());
  return std::filesystem::path(std::move(name));
}

}  // namespace qvl::sys
