#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qvl::app {

// One wiki link as written in a note.
struct ParsedWikiLink {
  std::string raw;     // from the "!" of an embed, else the first "[", through the closing "]]"
  std::string target;  // trimmed, never empty
  std::optional<std::string> label;
  bool embed = false;
  std::optional<std::string> heading;

  bool operator==(const ParsedWikiLink&) const = default;
};

// {"raw", "target", "label", "embed", "heading"} in that order, nulls written.
core::OrderedJson parsed_wiki_link_to_json(const ParsedWikiLink& link);

// The wiki links of a note text, in order. Whatever lies between a "[[" and the next "]]"
// is a link (code, front matter and nesting mean nothing here); a "!" right before the
// "[[" makes an embed unless a backslash stands before the "!". The inner text splits at
// the first "#" (target, then heading and label at the first "|"), else at the first "|",
// where a side holding "/" or ending in ".md" is the target whichever side it is on.
// Blank labels and headings are none; a link with a blank target is not recorded.
//
// Unlike the agent core's wiki_link_targets, a link here may span lines and hold "]":
// the page's links are whatever the brackets enclose. The scan is linear: once no "]]"
// follows an opening, no later opening can close either.
std::vector<ParsedWikiLink> parse_wiki_links(std::string_view text);

// The key by which link targets, note paths and titles are matched: trimmed, "\" as "/",
// one final ".md" removed (exact case, before lower-casing, so "Note.MD" keys as
// "note.md"), then the full Unicode lower case with the final-sigma rule.
std::string normalize_link_key(std::string_view text);

// A note's title as links name it: the last component of its vault-relative path
// without the final extension only ("a.b" for "a.b.md", unlike a new note's title; a
// name that is only ".md" keeps it); the whole path when it has no last component.
std::string link_note_title(std::string_view relative);

// `text` with every "\" read as "/", then every leading "./" removed.
std::string slash_relative(std::string_view text);

}  // namespace qvl::app
