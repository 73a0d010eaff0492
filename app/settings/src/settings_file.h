#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::app {

// The configuration folder's text, which also tells the program's credential entries of
// one configuration folder from another's.
// Error: "无法获取配置目录: {}".
std::expected<std::string, std::string> config_dir_text();

// `name` in the configuration folder, which is created (0700, with its parents) on the
// way, also when the caller only reads.
// Errors: "无法获取配置目录: {}", "创建配置目录失败: {}".
std::expected<std::filesystem::path, std::string> settings_file_path(std::string_view name);

// The whole text of a settings file; none when nothing is there (or whether anything is
// cannot be told). A file that cannot be read, is no regular file or is not UTF-8 fails
// with `context`, ": " and the cause.
std::expected<std::optional<std::string>, std::string> read_settings_text(const std::filesystem::path& path,
                                                                          std::string_view context);

}  // namespace qvl::app
