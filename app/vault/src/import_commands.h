#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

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

// Registers `import_external_markdown`, which locks with the process's shared
// configuration folder as the other changing vault commands do.
std::expected<void, std::string> register_import_commands(CommandRegistry& registry);

}  // namespace qvl::app
