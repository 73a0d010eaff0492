/*
 * Connects the link and search commands to the command registry: each handler reads its positional
 * arguments, calls one link or search function, turns its error into an unexpected result and
 * otherwise wraps the value as JSON or null. The handlers ignore the AppHandle they are given, and
 * registration adds them one by one in table order.
 */
#include "link_commands.h"

#include "link_context.h"
#include "link_index_commands.h"
#include "vault_search.h"
#include "wiki_embed.h"

namespace qvl::app {
namespace {

BodyResult rebuild_body(DecodedArguments& arguments, AppHandle&) {
  auto index = rebuild_vault_link_index(arguments.text(0));
  if (!index) return std::unexpected(index.error());
  // The rebuilt index is answered as text, and `false` picks the compact layout rather than the
  // pretty one used for the file.
  return link_index_text(*index, false);
}

BodyResult update_body(DecodedArguments& arguments, AppHandle&) {
  auto updated = update_link_index_for_file(arguments.text(0), arguments.text(1));
  if (!updated) return std::unexpected(updated.error());
  return null_result();
}

BodyResult resolve_body(DecodedArguments& arguments, AppHandle&) {
  auto note = resolve_wiki_target(arguments.text(0), arguments.text(1));
  if (!note) return std::unexpected(note.error());
  // Two layers: the outer result carries an error, while an empty inner optional means no note
  // matched, which answers null rather than failing.
  return *note ? json_result(resolved_note_to_json(**note)) : null_result();
}

BodyResult context_body(DecodedArguments& arguments, AppHandle&) {
  auto context = get_note_link_context(arguments.text(0), arguments.text(1));
  if (!context) return std::unexpected(context.error());
  return json_result(note_link_context_to_json(*context));
}

BodyResult suggestions_body(DecodedArguments& arguments, AppHandle&) {
  auto suggestions = list_wiki_link_suggestions(arguments.text(0), arguments.text(1));
  if (!suggestions) return std::unexpected(suggestions.error());
  return json_result(core::Json(*suggestions));
}

BodyResult outline_body(DecodedArguments& arguments, AppHandle&) {
  auto items = list_note_outline(arguments.text(0), arguments.text(1));
  if (!items) return std::unexpected(items.error());
  return json_result(*items);
}

BodyResult headings_body(DecodedArguments& arguments, AppHandle&) {
  auto items = list_note_headings(arguments.text(0), arguments.text(1));
  if (!items) return std::unexpected(items.error());
  return json_result(*items);
}

BodyResult embed_body(DecodedArguments& arguments, AppHandle&) {
  auto text = read_wiki_embed(arguments.text(0), arguments.text(1), arguments.optional_text(2));
  if (!text) return std::unexpected(text.error());
  return json_result(core::Json(*text));
}

BodyResult search_body(DecodedArguments& arguments, AppHandle&) {
  // The third argument may be absent; the hits are copied into an ordered array, keeping the order
  // search_vault gave them.
  auto hits = search_vault(arguments.text(0), arguments.text(1), arguments.optional_u64(2));
  if (!hits) return std::unexpected(hits.error());
  core::OrderedJson list = core::OrderedJson::array();
  for (const SearchHit& hit : *hits) list.push_back(search_hit_to_json(hit));
  return json_result(list);
}

}  // namespace

std::expected<void, std::string> register_link_commands(CommandRegistry& registry) {
  const std::pair<const char*, CommandBody> bodies[] = {
      {"rebuild_vault_link_index", rebuild_body},
      {"update_link_index_for_file", update_body},
      {"resolve_wiki_target", resolve_body},
      {"get_note_link_context", context_body},
      {"list_wiki_link_suggestions", suggestions_body},
      {"list_note_outline", outline_body},
      {"list_note_headings", headings_body},
      {"read_wiki_embed", embed_body},
      {"search_vault", search_body},
  };
  for (const auto& [name, body] : bodies) {
    // Stops at the first name the registry refuses and returns that error; names after it in the
    // table are never tried.
    if (auto added = registry.add(name, body); !added) return added;
  }
  return {};
}

}  // namespace qvl::app
