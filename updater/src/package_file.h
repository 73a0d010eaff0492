#pragma once

#include <filesystem>
#include <string>

#include "exit_failure.h"

namespace qvl::update {

// The whole content of a program or record file, links followed; only a regular file is
// read. Errors carry the system's text.
UpdateResult<std::string> read_whole_file(const std::filesystem::path& file);

// `sha256_hex` of the whole file.
UpdateResult<std::string> file_digest(const std::filesystem::path& file);

}  // namespace qvl::update
