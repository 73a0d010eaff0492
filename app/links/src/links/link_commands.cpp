/*
 * Registers the link and search commands with a CommandRegistry. Each body in the anonymous
 * namespace calls one link or search function with its decoded arguments. A failure is passed on
 * unchanged through std::unexpected, and a success becomes the command's result: index text, JSON
 * or null. Bodies that need a WallClock are wrapped by `stamped` into the registry's (Args&,
 * AppHandle&) shape, and the others already have that shape and are added as they are.
 * Registration stops at the first add that fails and returns its error.
 */
#include "links/link_commands.h"

#include "links/link_context.h"
#include "links/link_index_commands.h"
#include "links/vault_search.h"
#include "links/wiki_embed.h"

namespace qvl::app {
namespace {

// Answers with the whole rebuilt index as compact text (pretty is false) rather than as a JSON
// value; the rebuild stamps the index with `clock`.
BodyResult rebuild_body(VaultPathArgs& arguments, const WallClock& clock) {
  auto index = rebuild_vault_link_index(arguments.vault_path, clock);
  if (!index) return std::unexpected(index.error());
  return link_index_text(*index, false);
}

// Success carries no data: the caller gets null once the index has been brought up to date for
// that one file.
BodyResult update_body(NoteInVaultArgs& arguments, const WallClock& clock) {
  auto updated = update_link_index_for_file(arguments.vault_path, arguments.relative_path, clock);
  if (!updated) return std::unexpected(updated.error());
  return null_result();
}

// There are two levels of result. The outer one fails on a bad vault, and the inner optional is
// empty when no note matches, which answers null rather than an error.
BodyResult resolve_body(WikiTargetArgs& arguments, AppHandle&) {
  auto note = resolve_wiki_target(arguments.vault_path, arguments.target);
  if (!note) return std::unexpected(note.error());
  return *note ? json_result(resolved_note_to_json(**note)) : null_result();
}

// Takes the clock because getting a note's context may rebuild the index first.
BodyResult context_body(NoteInVaultArgs& arguments, const WallClock& clock) {
  auto context = get_note_link_context(arguments.vault_path, arguments.relative_path, clock);
  if (!context) return std::unexpected(context.error());
  return json_result(note_link_context_to_json(*context));
}

BodyResult suggestions_body(WikiLinkSuggestionsArgs& arguments, AppHandle&) {
  auto suggestions = list_wiki_link_suggestions(arguments.vault_path, arguments.query);
  if (!suggestions) return std::unexpected(suggestions.error());
  return json_result(core::Json(*suggestions));
}

BodyResult outline_body(WikiTargetArgs& arguments, AppHandle&) {
  auto items = list_note_outline(arguments.vault_path, arguments.target);
  if (!items) return std::unexpected(items.error());
  return json_result(*items);
}

BodyResult headings_body(WikiTargetArgs& arguments, AppHandle&) {
  auto items = list_note_headings(arguments.vault_path, arguments.target);
  if (!items) return std::unexpected(items.error());
  return json_result(*items);
}

// heading_path is handed on as it is, so an absent one reaches read_wiki_embed as an empty
// optional.
BodyResult embed_body(ReadWikiEmbedArgs& arguments, AppHandle&) {
  auto text = read_wiki_embed(arguments.vault_path, arguments.target, arguments.heading_path);
  if (!text) return std::unexpected(text.error());
  return json_result(core::Json(*text));
}

// Hits are pushed into the array one by one, keeping the order search_vault returned them in;
// `limit` is passed on unchanged, present or not.
BodyResult search_body(SearchVaultArgs& arguments, AppHandle&) {
  auto hits = search_vault(arguments.vault_path, arguments.query, arguments.limit);
  if (!hits) return std::unexpected(hits.error());
  core::OrderedJson list = core::OrderedJson::array();
  for (const SearchHit& hit : *hits) list.push_back(search_hit_to_json(hit));
  return json_result(list);
}

}  // namespace

std::expected<void, std::string> register_link_commands(CommandRegistry& registry, const WallClock& clock) {
  // The bodies that may write the index, with the clock that stamps it.
  auto stamped = [clock]<class Args>(BodyResult (*body)(Args&, const WallClock&)) {
    // Args is deduced from the body's function-pointer type, so one helper adapts every stamped
    // body; the AppHandle is ignored and the captured clock is passed instead.
    return [body, clock](Args& arguments, AppHandle&) { return body(arguments, clock); };
  };
  // Each add is checked at once and its error returned, so a failing name leaves every command
  // after it in this list unadded.
  if (auto added = registry.add<VaultPathArgs>("rebuild_vault_link_index", stamped(rebuild_body)); !added) return added;
  if (auto added = registry.add<NoteInVaultArgs>("update_link_index_for_file", stamped(update_body)); !added) {
    return added;
  }
  // resolve_body already takes (Args&, AppHandle&), so it is added without `stamped`.
  if (auto added = registry.add<WikiTargetArgs>("resolve_wiki_target", resolve_body); !added) return added;
  if (auto added = registry.add<NoteInVaultArgs>("get_note_link_context", stamped(context_body)); !added) return added;
  if (auto added = registry.add<WikiLinkSuggestionsArgs>("list_wiki_link_suggestions", suggestions_body); !added) {
    return added;
  }
  if (auto added = registry.add<WikiTargetArgs>("list_note_outline", outline_body); !added) return added;
  if (auto added = registry.add<WikiTargetArgs>("list_note_headings", headings_body); !added) return added;
  if (auto added = registry.add<ReadWikiEmbedArgs>("read_wiki_embed", embed_body); !added) return added;
  if (auto added = registry.add<SearchVaultArgs>("search_vault", search_body); !added) return added;
  // Reached only when all nine adds succeeded.
  return {};
}

}  // namespace qvl::app
