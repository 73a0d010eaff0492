#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// `check_for_update` against the built-in manifest address, and `get_update_sites`, the
// maker's site and download host the page needs to open addresses of the answer safely.
std::expected<void, std::string> register_update_commands(CommandRegistry& registry);

}  // namespace qvl::app
