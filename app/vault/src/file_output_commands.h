#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// Registers the commands that put the page's files on the disk: `copy_image_to_vault`,
// `write_binary_file`, `write_temp_print_html`, `write_zip_archive`, and the reader of
// their ZipArchiveEntry record. None of them takes the vault's operation lock.
std::expected<void, std::string> register_file_output_commands(CommandRegistry& registry);

}  // namespace qvl::app
