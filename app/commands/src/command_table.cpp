/*
 * Holds the one static table of page commands. Each row gives the name, how the command is
 * scheduled, its page-sent arguments in reading order, whether a sync body moves to the pool, and
 * how its reply is shaped. The text and optional_text helpers shorten the common argument rows.
 * The other kinds are spelled out together with the record name the registry needs a reader for.
 * Lookups scan the table for an exact name.
 */
#include "command_table.h"

namespace qvl::app {
namespace {

using K = ArgumentKind;
using M = CommandMode;

ArgumentSpec text(std::string_view key) { return {key, K::kText}; }
ArgumentSpec optional_text(std::string_view key) { return {key, K::kOptionalText}; }

const std::vector<CommandSpec>& table() {
  // Built once, on the first call, as a function-local static, so every span and pointer handed
  // out refers to the same rows until the program exits. Argument order here is the order
  // decode_arguments reads, and it sets the index each value gets; reordering a row shifts the
  // indices bodies use. Only rebuild_vault_link_index, search_vault and render_vorrin_diagram set
  // on_pool. agent_frontend_reply is the one kImmediate row, and load_webdav_config is the one row
  // with a non-default reply shape.
  static const std::vector<CommandSpec> commands = {
      {"exit_app", M::kSync, {}},
      {"load_config", M::kSync, {}},
      {"save_config", M::kSync, {{"config", K::kRecord, "AppConfig"}}},
      {"take_opened_files", M::kSync, {}},
      {"read_file", M::kSync, {text("path")}},
      {"read_file_snapshot", M::kSync, {text("path"), optional_text("vaultPath")}},
      {"write_file", M::kSync,
       {text("path"), text("content"), optional_text("vaultPath"), optional_text("agentGeneration"),
        optional_text("expectedRevision"), optional_text("allowedSyncTarget")}},
      {"ensure_inbox", M::kSync, {text("vaultPath")}},
      {"copy_image_to_vault", M::kSync, {text("vaultPath"), text("sourcePath"), text("noteRelative")}},
      {"write_temp_print_html", M::kSync, {text("content")}},
      {"import_external_markdown", M::kSync,
       {text("vaultPath"), text("sourcePath"), optional_text("targetFolderRelative")}},
      {"create_folder", M::kSync, {text("vaultPath"), text("relativePath")}},
      {"create_note", M::kSync, {text("vaultPath"), text("relativePath")}},
      {"delete_folder", M::kSync, {text("vaultPath"), text("folderRelative")}},
      {"delete_note", M::kSync, {text("vaultPath"), text("filePath")}},
      {"ensure_default_vault", M::kSync, {}},
      {"list_vault_files", M::kSync, {text("vaultPath")}},
      {"load_vault_order", M::kSync, {text("vaultPath")}},
      {"move_folder", M::kSync, {text("vaultPath"), text("folderRelative"), text("targetParentRelative")}},
      {"move_note", M::kSync, {text("vaultPath"), text("filePath"), text("targetFolderRelative")}},
      {"rename_folder", M::kSync, {text("vaultPath"), text("folderRelative"), text("newName")}},
      {"read_binary_file", M::kSync, {text("path")}},
      {"rename_note", M::kSync, {text("vaultPath"), text("filePath"), text("newName")}},
      {"resolve_vault_path", M::kSync, {text("vaultPath")}},
      {"save_vault_order", M::kSync, {text("vaultPath"), {"order", K::kOrderMap}}},
      {"write_binary_file", M::kSync, {text("path"), {"data", K::kByteList}}},
      {"write_zip_archive", M::kSync, {text("destPath"), {"entries", K::kRecordList, "ZipArchiveEntry"}}},
      {"update_link_index_for_file", M::kSync, {text("vaultPath"), text("relativePath")}},
      {"get_note_link_context", M::kSync, {text("vaultPath"), text("relativePath")}},
      {"list_note_headings", M::kSync, {text("vaultPath"), text("target")}},
      {"list_note_outline", M::kSync, {text("vaultPath"), text("target")}},
      {"list_wiki_link_suggestions", M::kSync, {text("vaultPath"), text("query")}},
      {"read_wiki_embed", M::kSync, {text("vaultPath"), text("target"), optional_text("headingPath")}},
      {"rebuild_vault_link_index", M::kSync, {text("vaultPath")}, true},
      {"resolve_wiki_target", M::kSync, {text("vaultPath"), text("target")}},
      {"search_vault", M::kSync, {text("vaultPath"), text("query"), {"limit", K::kOptionalU64}}, true},
      {"agent_bind_vault", M::kSync, {text("vaultPath")}},
      {"agent_load_access", M::kSync, {}},
      {"agent_history", M::kSync, {}},
      {"agent_frontend_reply", M::kImmediate, {text("id"), {"response", K::kAnyJson}}},
      {"agent_save_access", M::kSync, {{"config", K::kRecord, "Access"}}},
      {"agent_restore", M::kAsync, {text("operationId")}},
      {"load_ai_config", M::kSync, {}},
      {"chat_completion", M::kAsync, {{"request", K::kRecord, "ChatCompletionRequest"}, optional_text("requestId")}},
      {"ai_assist", M::kAsync, {{"request", K::kRecord, "AiAssistRequest"}, optional_text("requestId")}},
      {"cancel_ai_request", M::kSync, {text("requestId")}},
      {"clear_ai_api_key", M::kSync, {}},
      {"render_vorrin_diagram", M::kSync, {{"request", K::kRecord, "RenderVorrinDiagramRequest"}}, true},
      {"save_ai_config", M::kSync, {{"config", K::kRecord, "AiConfig"}}},
      {"test_ai_connection", M::kAsync, {optional_text("requestId")}},
      {"vorrin_renderer_status", M::kSync, {}},
      {"push_vault_to_webdav", M::kAsync, {text("vaultPath")}},
      {"backup_vault_to_webdav", M::kAsync, {text("vaultPath")}},
      {"test_webdav_connection", M::kAsync, {{"config", K::kOptionalRecord, "WebDavConfig"}}},
      {"check_for_update", M::kAsync, {text("currentVersion")}},
      {"clear_webdav_password", M::kSync, {}},
      {"load_webdav_config", M::kSync, {}, false, ReplyShape::kWebDavView},
      {"save_webdav_config", M::kSync, {{"config", K::kRecord, "WebDavConfig"}}},
  };
  return commands;
}

}  // namespace

// A view over the static vector, so it stays valid for the rest of the program.
std::span<const CommandSpec> command_table() { return table(); }

// A linear scan that returns the first row whose name matches, costing up to one comparison per
// row.
const CommandSpec* find_command_spec(std::string_view name) {
  for (const auto& spec : table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Decided by the name's prefix alone, without consulting the table. "agent_history" and
// "agent_frontend_reply" match, as would an "agent_" name with no row. "load_ai_config" does not
// match, and neither does "Agent_history".
bool command_needs_main_window(std::string_view name) { return name.starts_with("agent_"); }

}  // namespace qvl::app
