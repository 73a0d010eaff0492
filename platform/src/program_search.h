#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qvl::sys {

// The first `name` in the folders of `search_path` (a PATH value, ":"-separated) that is
// a regular file (links followed) the effective user may execute. Only absolute entries
// are searched: an empty or relative entry ("", ".") would run whatever sits in the
// current folder. `name` must be a plain name; none when nothing fits.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name, std::string_view search_path);

}  // namespace qvl::sys
