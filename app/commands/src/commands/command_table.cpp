/*
 * Lists every command name the program accepts, each with how it runs: its CommandMode and, on a
 * few rows, a third value set true. The registry refuses to add a body whose name is missing here,
 * and the dispatcher reads mode and on_pool from the row the registry points to.
 * command_needs_main_window judges by name prefix alone, not by table membership.
 */
#include "commands/command_table.h"

#include <vector>

namespace qvl::app {
namespace {

using M = CommandMode;

const std::vector<CommandSpec>& table() {
  // The function-local static is built once, on first use, and lives until exit. That is why
  // pointers from find_command_spec and the names the registry keeps as views of spec->name stay
  // valid.
  static const std::vector<CommandSpec> commands = {
      {"exit_app", M::kSync},
      {"load_config", M::kSync},
      {"save_config", M::kSync},
      {"take_opened_files", M::kSync},
      {"read_file", M::kSync},
      {"read_file_snapshot", M::kSync},
      {"write_file", M::kSync},
      {"ensure_inbox", M::kSync},
      {"copy_image_to_vault", M::kSync},
      {"write_temp_print_html", M::kSync},
      {"import_external_markdown", M::kSync},
      {"create_folder", M::kSync},
      {"create_note", M::kSync},
      {"delete_folder", M::kSync},
      {"delete_note", M::kSync},
      {"ensure_default_vault", M::kSync},
      {"list_vault_files", M::kSync},
      {"load_vault_order", M::kSync},
      {"move_folder", M::kSync},
      {"move_note", M::kSync},
      {"rename_folder", M::kSync},
      {"read_binary_file", M::kSync},
      {"rename_note", M::kSync},
      {"resolve_vault_path", M::kSync},
      {"save_vault_order", M::kSync},
      {"write_binary_file", M::kSync},
      {"write_zip_archive", M::kSync},
      {"update_link_index_for_file", M::kSync},
      {"get_note_link_context", M::kSync},
      {"list_note_headings", M::kSync},
      {"list_note_outline", M::kSync},
      {"list_wiki_link_suggestions", M::kSync},
      {"read_wiki_embed", M::kSync},
      {"rebuild_vault_link_index", M::kSync, true},
      {"resolve_wiki_target", M::kSync},
      {"search_vault", M::kSync, true},
      {"agent_bind_vault", M::kSync},
      {"agent_load_access", M::kSync},
      {"agent_history", M::kSync},
      {"agent_frontend_reply", M::kImmediate},
      {"agent_save_access", M::kSync},
      {"agent_restore", M::kAsync},
      {"load_ai_config", M::kSync},
      {"chat_completion", M::kAsync},
      {"ai_assist", M::kAsync},
      {"cancel_ai_request", M::kSync},
      {"clear_ai_api_key", M::kSync},
      {"render_vorrin_diagram", M::kSync, true},
      {"save_ai_config", M::kSync},
      {"test_ai_connection", M::kAsync},
      {"vorrin_renderer_status", M::kSync},
      {"push_vault_to_webdav", M::kAsync},
      {"backup_vault_to_webdav", M::kAsync},
      {"test_webdav_connection", M::kAsync},
      {"check_for_update", M::kAsync},
      {"clear_webdav_password", M::kSync},
      {"load_webdav_config", M::kSync},
      {"save_webdav_config", M::kSync},
  };
  return commands;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command_spec(std::string_view name) {
  // This is a linear scan with exact comparison that returns the first row whose name matches.
  // Case matters, so "Read_File" finds nothing.
  for (const auto& spec : table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// The rule is a prefix test, so every `agent_` row needs the main window, including the immediate
// agent_frontend_reply. An unregistered `agent_` name still gets "not found", because the
// dispatcher looks the name up first.
bool command_needs_main_window(std::string_view name) { return name.starts_with("agent_"); }

}  // namespace qvl::app
