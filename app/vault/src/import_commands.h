#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// Registers `import_external_markdown`, which locks with the process's shared
// configuration folder as the other changing vault commands do.
std::expected<void, std::string> register_import_commands(CommandRegistry& registry);

}  // namespace qvl::app
