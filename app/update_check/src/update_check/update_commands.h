#pragma once

#include <expected>
#include <string>

#include "commands/command_registry.h"

namespace qvl::app {

struct CheckForUpdateArgs {
  std::string current_version;
  static constexpr auto kArguments = std::tuple{argument("currentVersion", &CheckForUpdateArgs::current_version)};
};

// `check_for_update`, against the manifest address the program was built with.
std::expected<void, std::string> register_update_commands(CommandRegistry& registry);

}  // namespace qvl::app
