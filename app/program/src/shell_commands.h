#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// Registers the shell's own commands, `exit_app`, `load_config` and `save_config`, and
// the reader of their record `AppConfig`.
std::expected<void, std::string> register_shell_commands(CommandRegistry& registry);

}  // namespace qvl::app
