/*
 * Maps link targets to notes. build_note_lookup keys every note twice, by the normalized form of
 * its slash path and of its title. find_note_by_key normalizes a target the same way before
 * looking it up, and the JSON writers shape the result for answers.
 */
#include "links/note_lookup.h"

#include <algorithm>

namespace qvl::app {
namespace {

std::string with_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

NoteLookup build_note_lookup(const std::vector<NoteEntry>& notes) {
  NoteLookup lookup;
  lookup.reserve(notes.size() * 2);
  for (const NoteEntry& note : notes) {
    std::string relative = with_slashes(note.relative);
    // insert_or_assign lets a path key replace an equal title key stored earlier, while
    // try_emplace below never replaces, so a path key outranks a title key whichever note came
    // first.
    lookup.insert_or_assign(normalize_link_key(relative), note);
    lookup.try_emplace(normalize_link_key(link_note_title(relative)), note);
  }
  return lookup;
}

std::optional<ResolvedNote> find_note_by_key(std::string_view target, const NoteLookup& lookup) {
  auto it = lookup.find(normalize_link_key(target));
  if (it == lookup.end()) return std::nullopt;
  std::string relative = with_slashes(it->second.relative);
  std::string title = link_note_title(relative);
  return ResolvedNote{it->second.path, std::move(relative), std::move(title)};
}

ResolvedLink resolve_parsed_link(const ParsedWikiLink& link, const NoteLookup& lookup) {
  return ResolvedLink{link, find_note_by_key(link.target, lookup)};
}

core::OrderedJson resolved_note_to_json(const ResolvedNote& note) {
  core::OrderedJson json = core::OrderedJson::object();
  json["path"] = note.path;
  json["relative"] = note.relative;
  json["title"] = note.title;
  return json;
}

core::OrderedJson resolved_link_to_json(const ResolvedLink& resolved) {
  core::OrderedJson json = parsed_wiki_link_to_json(resolved.link);
  json["resolved"] = resolved.note.has_value();
  // An unresolved link still gets all three members, each a default-constructed, null value.
  json["path"] = resolved.note ? core::OrderedJson(resolved.note->path) : core::OrderedJson();
  json["relative"] = resolved.note ? core::OrderedJson(resolved.note->relative) : core::OrderedJson();
  json["title"] = resolved.note ? core::OrderedJson(resolved.note->title) : core::OrderedJson();
  return json;
}

}  // namespace qvl::app
