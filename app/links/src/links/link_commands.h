/*
 * Declares the argument records of the link and search commands and the function that registers
 * them. Each record's static kArguments tuple pairs an argument name such as "vaultPath" with the
 * member pointer of the field it belongs to, and register_link_commands hands each record type to
 * the registry's add<Args>. Members typed std::optional may hold no value, and the bodies pass
 * them on unchanged.
 */
#pragma once

#include <expected>
#include <string>

#include "commands/command_registry.h"
#include "commands/wall_clock.h"

namespace qvl::app {

// `update_link_index_for_file` and `get_note_link_context`.
struct NoteInVaultArgs {
  std::string vault_path;
  std::string relative_path;
  // Names are in camel case while members are in snake case; the tuple lists the fields in the
  // order they are declared.
  static constexpr auto kArguments = std::tuple{argument("vaultPath", &NoteInVaultArgs::vault_path),
                                                argument("relativePath", &NoteInVaultArgs::relative_path)};
};

// `resolve_wiki_target`, `list_note_outline` and `list_note_headings`.
struct WikiTargetArgs {
  std::string vault_path;
  std::string target;
  static constexpr auto kArguments =
      std::tuple{argument("vaultPath", &WikiTargetArgs::vault_path), argument("target", &WikiTargetArgs::target)};
};

// Arguments of `list_wiki_link_suggestions`, read by suggestions_body.
struct WikiLinkSuggestionsArgs {
  std::string vault_path;
  std::string query;
  static constexpr auto kArguments = std::tuple{argument("vaultPath", &WikiLinkSuggestionsArgs::vault_path),
                                                argument("query", &WikiLinkSuggestionsArgs::query)};
};

// Arguments of `read_wiki_embed`; all three are handed to read_wiki_embed unchanged.
struct ReadWikiEmbedArgs {
  std::string vault_path;
  std::string target;
  std::optional<std::string> heading_path;
  static constexpr auto kArguments =
      std::tuple{argument("vaultPath", &ReadWikiEmbedArgs::vault_path), argument("target", &ReadWikiEmbedArgs::target),
                 argument("headingPath", &ReadWikiEmbedArgs::heading_path)};
};

// Arguments of `search_vault`; limit is an optional 64-bit count handed to search_vault as it
// stands.
struct SearchVaultArgs {
  std::string vault_path;
  std::string query;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArguments =
      std::tuple{argument("vaultPath", &SearchVaultArgs::vault_path), argument("query", &SearchVaultArgs::query),
                 argument("limit", &SearchVaultArgs::limit)};
};

// Registers the wiki-link and search commands: `rebuild_vault_link_index`,
// `update_link_index_for_file`, `resolve_wiki_target`, `get_note_link_context`,
// `list_wiki_link_suggestions`, `list_note_outline`, `list_note_headings`,
// `read_wiki_embed` and `search_vault`. The index they write is stamped with `clock`'s time.
std::expected<void, std::string> register_link_commands(CommandRegistry& registry, const WallClock& clock);

}  // namespace qvl::app
