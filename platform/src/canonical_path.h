#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// The canonical form of an existing file or folder, as realpath(3) resolves it: absolute,
// every link and "." or ".." resolved. Fails (ENOENT, EACCES, ELOOP, ...) when any part
// of the path cannot be resolved; a path that does not exist has no canonical form.
SysResult<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Whether `inner` is `outer` itself or lies below it, compared component by component,
// so "/a/b" contains "/a/b" and "/a/b/c" but not "/a/bc". Empty components (a doubled
// or trailing "/") and "." do not count. Both paths are expected canonical: the test is
// purely textual and cannot see links, so a ".." in either answers false rather than guess,
// and an absolute path never contains a relative one or the reverse.
bool path_contains(const std::filesystem::path& outer, const std::filesystem::path& inner);

}  // namespace qvl::sys
