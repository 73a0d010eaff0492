#pragma once

#include <filesystem>
#include <string_view>

#include "base/fault.h"

namespace qvl::app {

// The program's configuration folder, as the start-up resolved it once: where the settings
// files lie. Nothing here resolves it again.
class SettingsFolder {
 public:
  explicit SettingsFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& path() const { return folder_; }

  // `name` in the folder, which is created (0700, with its parents) on the way, also when
  // the caller only reads. Fault: the context "创建配置目录失败" and the system's reason.
  core::Result<std::filesystem::path> file(std::string_view name) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace qvl::app
