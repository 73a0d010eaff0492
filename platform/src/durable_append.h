#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "os_error.h"

namespace qvl::sys {

// Appends `bytes` to the regular file at `path` and flushes them to the disk (fdatasync)
// before answering, so an append that was answered survives a crash. `expected_size`
// says what the caller last saw: the file must be exactly that long (a file changed by
// someone else meanwhile is left alone), or, when none, must not exist yet and is created
// (mode 0644 before the umask). False when the file is not as expected; nothing is
// written then. Links in `path` are followed, except at its end.
SysResult<bool> append_durably(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<std::uint64_t> expected_size);

}  // namespace qvl::sys
