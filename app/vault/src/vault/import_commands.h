#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_registry.h"

namespace qvl::app {

struct ImportExternalMarkdownArgs {
  std::string vault_path;
  std::string source_path;
  std::optional<std::string> target_folder_relative;
  static constexpr auto kArguments =
      std::tuple{argument("vaultPath", &ImportExternalMarkdownArgs::vault_path),
                 argument("sourcePath", &ImportExternalMarkdownArgs::source_path),
                 argument("targetFolderRelative", &ImportExternalMarkdownArgs::target_folder_relative)};
};

// Registers `import_external_markdown`, which locks with the configuration folder
// `config_dir` as the other changing vault commands do (none: no lock).
std::expected<void, std::string> register_import_commands(CommandRegistry& registry,
                                                          std::optional<std::filesystem::path> config_dir);

}  // namespace qvl::app
