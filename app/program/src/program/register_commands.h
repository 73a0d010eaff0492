#pragma once

#include <expected>
#include <memory>
#include <string>

#include "program/app_context.h"
#include "commands/command_registry.h"

namespace qvl::app {

// The one place where every subsystem's commands join the table: each library with
// command bodies offers a register_*_commands(CommandRegistry&, …) and is called from
// here with what it needs of `context`. Fails, naming the disagreement, when a body does
// not match the table.
std::expected<std::shared_ptr<CommandRegistry>, std::string> register_desktop_commands(const AppContext& context);

}  // namespace qvl::app
