/*
 * Registers the import_external_markdown command. Its body hands the vault, the source file, the
 * optional target folder and the shared configuration folder to import_external_markdown, and
 * answers the imported note as JSON.
 */
#include "import_commands.h"

#include "markdown_import.h"
#include "shared_config_dir.h"

namespace qvl::app {
namespace {

BodyResult import_external_markdown_body(ImportExternalMarkdownArgs& arguments, AppHandle&) {
  auto note = import_external_markdown(shared_config_dir(), arguments.vault_path, arguments.source_path,
                                       arguments.target_folder_relative);
  // A failed import passes its error text through unchanged; only a successful note is moved into
  // the JSON answer.
  if (!note) return std::unexpected(note.error());
  return json_result(core::Json(std::move(*note)));
}

}  // namespace

std::expected<void, std::string> register_import_commands(CommandRegistry& registry) {
  return registry.add<ImportExternalMarkdownArgs>("import_external_markdown", import_external_markdown_body);
}

}  // namespace qvl::app
