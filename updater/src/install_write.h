#pragma once

#include <filesystem>
#include <string_view>

#include "exit_failure.h"

namespace qvl::update {

// `write_atomic` of a record (mode 0644 for a new file), its fault shown as "CODE: message".
UpdateResult<void> write_atomic_io(const std::filesystem::path& target, std::string_view bytes);

// A program of the install written the same way, but always left with mode 0755, even
// over a file that had other bits: the launcher could not start a 0644 tool server.
UpdateResult<void> write_program(const std::filesystem::path& target, std::string_view bytes);

// `bytes` written to `temp_name` beside `target` (created or truncated, flushed) and
// renamed over it, for the records that have a temporary file of their own.
UpdateResult<void> write_through_temp(const std::filesystem::path& target, std::string_view temp_name,
                                      std::string_view bytes);

}  // namespace qvl::update
