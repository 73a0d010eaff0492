#pragma once

#include <filesystem>
#include <string_view>

#include "exit_failure.h"

namespace qvl::update {

// Removes the tool-server versions that are no longer needed: every version folder but
// `version` and the one "mcp/previous.json" names that holds nothing but a free
// "qvl-mcp-server", and every empty one (left by a sweep that failed half-way). A folder
// with anything else in it, or whose server runs, stays. The first error ends the sweep.
UpdateResult<void> clean_old_versions(const std::filesystem::path& install, std::string_view version);

}  // namespace qvl::update
