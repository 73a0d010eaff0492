#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qvl::app {

// The program's configuration folder, as the start-up resolved it once: where the settings
// files lie. Nothing here resolves it again.
class SettingsFolder {
 public:
  explicit SettingsFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& path() const { return folder_; }

  // `name` in the folder, which is created (0700, with its parents) on the way, also when
  // the caller only reads. Error: "创建配置目录失败: {}".
  std::expected<std::filesystem::path, std::string> file(std::string_view name) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace qvl::app
