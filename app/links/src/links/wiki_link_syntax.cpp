/*
 * Finds wiki links in note text and derives the strings by which links are matched to notes.
 * parse_wiki_links pairs each "[[" with the next "]]" and marks an embed by the "!" before it. It
 * hands the trimmed inner text to split_inner, which fills target, heading and label.
 * normalize_link_key, link_note_title and slash_relative are separate string helpers.
 */
#include "links/wiki_link_syntax.h"

#include <algorithm>

#include "base/lowercase_matcher.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::app {
namespace {

bool path_like(std::string_view side) { return side.find('/') != std::string_view::npos || side.ends_with(".md"); }

std::optional<std::string> unless_blank(std::string_view text) {
  text = core::trim_unicode_whitespace(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Only the part before "#" is the target, so "a|b#c" has target "a|b" and heading "c". A "|" after
// the "#" splits heading from label. Without "#", the sides of "|" swap when only the right one
// looks like a path: "see|Folder/C" gives target "Folder/C", label "see".
void split_inner(std::string_view inner, ParsedWikiLink& link) {
  using core::trim_unicode_whitespace;
  if (std::size_t hash = inner.find('#'); hash != std::string_view::npos) {
    link.target = trim_unicode_whitespace(inner.substr(0, hash));
    std::string_view after = inner.substr(hash + 1);
    if (std::size_t bar = after.find('|'); bar != std::string_view::npos) {
      link.heading = unless_blank(after.substr(0, bar));
      link.label = unless_blank(after.substr(bar + 1));
    } else {
      link.heading = unless_blank(after);
    }
    return;
  }
  if (std::size_t bar = inner.find('|'); bar != std::string_view::npos) {
    std::string_view a = trim_unicode_whitespace(inner.substr(0, bar));
    std::string_view b = trim_unicode_whitespace(inner.substr(bar + 1));
    if (!path_like(a) && path_like(b)) std::swap(a, b);
    link.target = a;
    link.label = unless_blank(b);
    return;
  }
  // Reached only when the inner text has neither "#" nor "|"; the caller has already trimmed it.
  link.target = inner;
}

}  // namespace

core::OrderedJson parsed_wiki_link_to_json(const ParsedWikiLink& link) {
  core::OrderedJson json = core::OrderedJson::object();
  json["raw"] = link.raw;
  json["target"] = link.target;
  json["label"] = link.label ? core::OrderedJson(*link.label) : core::OrderedJson();
  json["embed"] = link.embed;
  json["heading"] = link.heading ? core::OrderedJson(*link.heading) : core::OrderedJson();
  return json;
}

std::vector<ParsedWikiLink> parse_wiki_links(std::string_view text) {
  std::vector<ParsedWikiLink> links;
  std::size_t cursor = 0;
  for (;;) {
    std::size_t p = text.find("[[", cursor);
    // An opening needs at least one byte after it; a later one would have fewer.
    if (p == std::string_view::npos || p + 2 >= text.size()) break;
    std::size_t q = text.find("]]", p + 2);
    // Every later opening would search the same tail and fail alike.
    if (q == std::string_view::npos) break;
    // A "!" at the very start of the text always makes an embed, since no backslash can stand
    // before it.
    bool embed = p > 0 && text[p - 1] == '!' && (p - 1 == 0 || text[p - 2] != '\\');
    std::size_t raw_start = embed ? p - 1 : p;
    ParsedWikiLink link;
    link.embed = embed;
    split_inner(core::trim_unicode_whitespace(text.substr(p + 2, q - (p + 2))), link);
    if (!link.target.empty()) {
      link.raw = text.substr(raw_start, q + 2 - raw_start);
      links.push_back(std::move(link));
    }
    // The cursor passes the closing brackets even when the link is not recorded. So "[[ ]]" is
    // skipped, and in "[[a[[b]]" the inner opening starts no second link: the target is "a[[b".
    cursor = q + 2;
  }
  return links;
}

std::string normalize_link_key(std::string_view text) {
  std::string key(core::trim_unicode_whitespace(text));
  std::replace(key.begin(), key.end(), '\\', '/');
  if (key.ends_with(".md")) key.resize(key.size() - 3);
  // The matcher's lower-casing is unicode_lower's, without opening ICU for every key.
  if (!core::is_valid_utf8(key)) return core::unicode_lower(key);
  std::string lowered;
  core::append_unicode_lower(key, lowered);
  return lowered;
}

std::string link_note_title(std::string_view relative) {
  std::size_t slash = relative.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // A path ending in "/" has an empty last component and is answered whole.
  if (name.empty()) return std::string(relative);
  std::size_t dot = name.rfind('.');
  // A name that begins with its only dot has no extension (".md" stays ".md").
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string slash_relative(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  // Only "./" prefixes are removed: "././a" gives "a", while "../a" stays as it is.
  std::size_t start = 0;
  while (out.compare(start, 2, "./") == 0) start += 2;
  out.erase(0, start);
  return out;
}

}  // namespace qvl::app
