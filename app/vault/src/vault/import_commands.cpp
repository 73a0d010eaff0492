/*
 * Registers the one command that imports an outside Markdown file into a vault, passing the
 * configuration folder captured at registration and the command's three arguments to
 * import_external_markdown, and answering the note it returns as JSON.
 */
#include "vault/import_commands.h"

#include "vault/markdown_import.h"

namespace qvl::app {

std::expected<void, std::string> register_import_commands(CommandRegistry& registry,
                                                          std::optional<std::filesystem::path> config_dir) {
  auto body = [config_dir = std::move(config_dir)](ImportExternalMarkdownArgs& arguments, AppHandle&) -> BodyResult {
    auto note = import_external_markdown(config_dir, arguments.vault_path, arguments.source_path,
                                         arguments.target_folder_relative);
    if (!note) return std::unexpected(note.error());
    return json_result(core::Json(std::move(*note)));
  };
  return registry.add<ImportExternalMarkdownArgs>("import_external_markdown", body);
}

}  // namespace qvl::app
