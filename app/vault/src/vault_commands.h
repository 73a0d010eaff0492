#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// Registers the vault and file commands built so far: `read_file`, `read_binary_file`,
// `read_file_snapshot`, `write_file`, `list_vault_files`, `resolve_vault_path`,
// `ensure_default_vault`, `ensure_inbox`, the note commands (`create_note`, `delete_note`,
// `rename_note`, `move_note`), the order file (`load_vault_order`, `save_vault_order`) and
// the category commands (`create_folder`, `delete_folder`, `move_folder`, `rename_folder`).
// Changing commands lock with the process's shared configuration folder, so before the
// agent state exists they take no lock.
std::expected<void, std::string> register_vault_commands(CommandRegistry& registry);

}  // namespace qvl::app
