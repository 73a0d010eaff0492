#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// load_webdav_config, save_webdav_config, clear_webdav_password, push_vault_to_webdav (the
// schedule's), backup_vault_to_webdav (asked for by hand) and test_webdav_connection (of
// the form's settings when given), with the reader of the WebDavConfig record.
std::expected<void, std::string> register_webdav_commands(CommandRegistry& registry);

}  // namespace qvl::app
