#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qvl::launcher {

// `sha256_hex` of the whole file, read into memory at once (links followed), or the
// launcher's text of the read error. Only a regular file is read.
std::expected<std::string, std::string> file_sha256_hex(const std::filesystem::path& file);

}  // namespace qvl::launcher
