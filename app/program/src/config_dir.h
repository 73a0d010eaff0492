#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qvl::app {

// The program's configuration folder, resolved anew on every call and created nowhere:
// QVL_CONFIG_DIR when set (it must be absolute; its text is kept byte for byte),
// else the user's configuration base joined with "com.pellow.quorvel".
// Errors: "QVL_CONFIG_DIR 必须是绝对路径" (also for an empty value), "unknown path".
std::expected<std::filesystem::path, std::string> resolve_config_dir();

// "config.json" in the configuration folder, which is created (0700, with its missing
// parents) on every call: "创建配置目录失败: {system text}" when that fails.
std::expected<std::filesystem::path, std::string> config_file_path();

}  // namespace qvl::app
