#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// `check_for_update`, against the manifest address the program was built with.
std::expected<void, std::string> register_update_commands(CommandRegistry& registry);

}  // namespace qvl::app
