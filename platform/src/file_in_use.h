#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

enum class FileUse { Free, InUse };

// Whether a program file may be replaced now. In use when opening it for reading and
// writing fails with ETXTBSY (kernels that still refuse writes to a running program's
// file) or when another descriptor holds a flock(2) on it (the shared lock every program
// of the install holds on its own file, executable_use_lock.h); the exclusive lock is tried
// without waiting and dropped at once.
//
// Only "not found" (ENOENT, ENOTDIR) means free without a look: there is nothing to be in
// use. Every other failure (EACCES, EIO, ELOOP, ...) is an error, never "free", since the
// caller is about to replace the file.
SysResult<FileUse> probe_file_use(const std::filesystem::path& file);

}  // namespace qvl::sys
