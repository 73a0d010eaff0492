#pragma once

#include <expected>
#include <memory>
#include <string>

#include "commands/command_registry.h"
#include "shell-core/opened_files_state.h"

namespace qvl::shell {

// Registers `take_opened_files`: the files waiting in `state`, as a JSON array of texts,
// leaving it empty.
std::expected<void, std::string> register_opened_files_commands(app::CommandRegistry& registry,
                                                                std::shared_ptr<OpenedFilesState> state);

}  // namespace qvl::shell
