/*
 * Answers link questions about one note from the vault's files and its link index: what a target
 * resolves to, a note's outgoing links and backlinks, and title or path suggestions while typing.
 * Every function first resolves the vault root and collects its notes, and returns the first
 * failure unchanged. Resolution always uses a lookup built from the notes just collected.
 * get_note_link_context also loads the index, rebuilding it with the clock when needed, and takes
 * the note's stored outgoing links and the backlink map from it.
 */
#include "links/link_context.h"

#include <algorithm>

#include "base/lowercase_matcher.h"
#include "base/unicode_text.h"
#include "links/link_index_commands.h"
#include "vault/vault_guards.h"
#include "links/vault_note_list.h"

namespace qvl::app {
namespace {

// Applied while walking, before sorting, so the result is the first twenty matches in walk order,
// sorted, not the twenty smallest paths.
constexpr std::size_t kSuggestionLimit = 20;

}  // namespace

core::OrderedJson note_link_context_to_json(const NoteLinkContext& context) {
  core::OrderedJson json = core::OrderedJson::object();
  json["relative"] = context.relative;
  core::OrderedJson outgoing = core::OrderedJson::array();
  for (const ResolvedLink& link : context.outgoing) outgoing.push_back(resolved_link_to_json(link));
  json["outgoing"] = std::move(outgoing);
  core::OrderedJson backlinks = core::OrderedJson::array();
  for (const Backlink& source : context.backlinks) {
    core::OrderedJson item = core::OrderedJson::object();
    // A Backlink keeps no link text, so raw is made from the source's title: a source titled
    // "Plan" gives "[[Plan]]". path is null because no absolute path is held.
    item["raw"] = "[[" + source.title + "]]";
    item["target"] = source.relative;
    item["label"] = nullptr;
    item["embed"] = false;
    item["heading"] = nullptr;
    item["resolved"] = true;
    item["path"] = nullptr;
    item["relative"] = source.relative;
    item["title"] = source.title;
    backlinks.push_back(std::move(item));
  }
  json["backlinks"] = std::move(backlinks);
  return json;
}

core::Result<std::optional<ResolvedNote>> resolve_wiki_target(std::string_view vault_path, std::string_view target) {
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  auto notes = collect_vault_notes(*root);
  if (!notes) return std::unexpected(notes.error());
  // No index is read here, so the answer follows the files on disk even when the index is stale.
  return find_note_by_key(target, build_note_lookup(*notes));
}

core::Result<NoteLinkContext> get_note_link_context(std::string_view vault_path, std::string_view relative_path,
                                                    const WallClock& clock) {
  NoteLinkContext context;
  // Normalized before any lookup so a path given as "a\Note.md" finds the index entry and matches
  // the lookup's relative path "a/Note.md".
  context.relative = slash_relative(relative_path);
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  auto notes = collect_vault_notes(*root);
  if (!notes) return std::unexpected(notes.error());
  NoteLookup lookup = build_note_lookup(*notes);
  auto loaded = load_or_rebuild_link_index(*root, clock);
  if (!loaded) return std::unexpected(loaded.error());
  // Points into the object `loaded` owns, which lives until the function returns.
  const LinkIndex* index = loaded->get();

  // A note the index does not hold gets no outgoing links rather than an error.
  if (auto entry = index->notes.find(context.relative); entry != index->notes.end()) {
    for (const ParsedWikiLink& link : entry->second.outgoing) context.outgoing.push_back(resolve_parsed_link(link, lookup));
  }

  // The keys that lead to this note are at most its path's and its title's; the index's
  // backlink map already lists, under each key, the notes with a non-embed link of it.
  std::vector<std::string> sources;
  // Candidate keys are the note's path and its title. For "a/Note.md" they are the normalized
  // forms of "a/Note.md" and of link_note_title("a/Note.md").
  for (const std::string& key : {normalize_link_key(context.relative), normalize_link_key(link_note_title(context.relative))}) {
    auto meant = lookup.find(key);
    // Skips a key that the current lookup resolves to another note. With "Note.md" and "a/Note.md"
    // both present, the title key resolves to one of them, and the other must not collect its
    // backlinks.
    if (meant == lookup.end() || slash_relative(meant->second.relative) != context.relative) continue;
    auto listed = index->backlinks.find(key);
    if (listed != index->backlinks.end()) sources.insert(sources.end(), listed->second.begin(), listed->second.end());
  }
  // Both keys may list the same source, so sorting then std::unique leaves each source once, in
  // byte order.
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  for (std::string& source : sources) {
    auto entry = index->notes.find(source);
    // A source missing from the index's notes still gets a title, derived from its path.
    std::string title = entry != index->notes.end() ? entry->second.title : link_note_title(source);
    context.backlinks.push_back(Backlink{std::move(source), std::move(title)});
  }
  return context;
}

core::Result<std::vector<std::string>> list_wiki_link_suggestions(std::string_view vault_path, std::string_view query) {
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  auto notes = collect_vault_notes(*root);
  if (!notes) return std::unexpected(notes.error());
  // The query is trimmed and lower-cased once, before the walk.
  core::LowercaseMatcher matcher(core::unicode_lower(core::trim_unicode_whitespace(query)));
  std::vector<std::string> suggestions;
  for (const NoteEntry& note : *notes) {
    // Checked before each note, so the walk stops as soon as the twentieth match is taken.
    if (suggestions.size() == kSuggestionLimit) break;
    std::string relative = note.relative;
    // Backslashes become slashes before matching, so a query with "/" also matches notes stored
    // with "\" separators.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!matcher.found_in(link_note_title(relative)) && !matcher.found_in(relative)) continue;
    while (relative.ends_with(".md")) relative.resize(relative.size() - 3);
    // Trailing ".md" is removed repeatedly and only after matching: "x.md.md" is returned as "x",
    // and a query of "md" can match by the extension alone.
    suggestions.push_back(std::move(relative));
  }
  // Sorting is by bytes; two notes can give the same string ("a.md" and "a.md.md" both give "a"),
  // and both are kept.
  std::stable_sort(suggestions.begin(), suggestions.end());
  return suggestions;
}

}  // namespace qvl::app
