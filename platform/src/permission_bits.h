#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// Takes every group and other permission bit away from the regular file `path`, so only
// its owner can reach it, without following a link at the name. Anything else at the
// name (nothing, a link, a folder, a FIFO) is left as it is and is success; a file that
// has no such bits is not touched.
SysResult<void> drop_group_other_bits(const std::filesystem::path& path);

// chmod(2): the permission bits of what `path` names (a link is followed) become `mode`.
SysResult<void> set_permission_bits(const std::filesystem::path& path, unsigned mode);

}  // namespace qvl::sys
