#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::app {

// The whole text of a settings file; none when nothing is there (or whether anything is
// cannot be told). A file that cannot be read, is no regular file or is not UTF-8 fails
// with `context`, ": " and the cause.
std::expected<std::optional<std::string>, std::string> read_settings_text(const std::filesystem::path& path,
                                                                          std::string_view context);

}  // namespace qvl::app
