#pragma once

#include <expected>
#include <string>

#include "command_registry.h"

namespace qvl::app {

// Registers the wiki-link and search commands: `rebuild_vault_link_index`,
// `update_link_index_for_file`, `resolve_wiki_target`, `get_note_link_context`,
// `list_wiki_link_suggestions`, `list_note_outline`, `list_note_headings`,
// `read_wiki_embed` and `search_vault`.
std::expected<void, std::string> register_link_commands(CommandRegistry& registry);

}  // namespace qvl::app
