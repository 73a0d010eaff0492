#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::app {

// The whole text of a settings file; none when nothing is there (or whether anything is
// cannot be told). A file that cannot be read, is no regular file or is not UTF-8 fails
// in `context`, the cause its detail.
core::Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& path, std::string_view context);

}  // namespace qvl::app
