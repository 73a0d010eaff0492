/*
 * Finds notes whose slash path or text contains a query, ignoring case, and cuts a snippet around
 * the first text match. search_vault walks the vault under a walk lock. It tests the path first
 * and reads the note only when the path misses. search_snippet maps the match offset in the
 * lowered text back to a character through scalar_starts and lowered_size, then takes a window of
 * characters around that character.
 */
#include "links/vault_search.h"

#include <algorithm>

#include "base/lowercase_matcher.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "vault/note_entry.h"
#include "vault/vault_guards.h"
#include "links/vault_note_list.h"
#include "vault/vault_walk_lock.h"
#include "links/wiki_link_syntax.h"

namespace qvl::app {
namespace {

constexpr std::size_t kCharsBefore = 40;
constexpr std::size_t kCharsAfter = 60;

// Byte offsets of every scalar of valid UTF-8 `text`, and its size at the end.
std::vector<std::size_t> scalar_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at < text.size()) {
    starts.push_back(at);
    // When next_scalar returns false, one byte is stepped over here.
    if (!core::next_scalar(text, at)) ++at;
  }
  starts.push_back(text.size());
  return starts;
}

// How many bytes each character of `text` becomes in unicode_lower(text). Characters
// are lowered alone: the one mapping that depends on neighbours in the root locale, the
// sigma, gives two bytes either way.
std::size_t lowered_size(std::string_view character) {
  // A one-byte character of valid UTF-8 is ASCII, whose lowercase is one byte as well.
  if (character.size() == 1) return 1;
  std::string lowered;
  core::append_unicode_lower(character, lowered);
  return lowered.size();
}

std::size_t count_scalars(std::string_view text) { return scalar_starts(text).size() - 1; }

}  // namespace

core::OrderedJson search_hit_to_json(const SearchHit& hit) {
  core::OrderedJson json = core::OrderedJson::object();
  json["path"] = hit.path;
  json["relative"] = hit.relative;
  json["snippet"] = hit.snippet;
  return json;
}

std::string search_snippet(std::string_view text, std::string_view lowered_query, std::size_t query_chars) {
  std::vector<std::size_t> starts = scalar_starts(text);
  std::size_t total = starts.size() - 1;
  // The offset counts bytes of the lowered text, whose length can differ from `text`'s; a miss
  // puts the window at the first character.
  std::size_t match = core::unicode_lower(text).find(lowered_query);
  if (match == std::string::npos) match = 0;

  std::size_t u = 0;
  // Adds each character's lowered length until the sum passes `match`. For "ÄBc" and "bc": "ä"
  // ends at byte 2, not past 2; "b" ends at 3, so u is 1.
  for (std::size_t lowered_at = 0; u < total; ++u) {
    lowered_at += lowered_size(text.substr(starts[u], starts[u + 1] - starts[u]));
    if (lowered_at > match) break;
  }
  u = std::min(u, total);
  std::size_t start = u < kCharsBefore ? 0 : u - kCharsBefore;
  std::size_t end = std::min(u + query_chars + kCharsAfter, total);

  std::string window(text.substr(starts[start], starts[end] - starts[start]));
  std::replace(window.begin(), window.end(), '\n', ' ');
  std::string snippet;
  // True exactly when the window does not start at character 0: at u of 40 it starts at 0, at 41
  // at 1.
  if (u > kCharsBefore) snippet += "…";
  snippet += core::trim_unicode_whitespace(window);
  if (end < total) snippet += "…";
  return snippet;
}

core::Result<std::vector<SearchHit>> search_vault(std::string_view vault_path, std::string_view query,
                                                std::optional<std::uint64_t> limit) {
  std::string_view trimmed = core::trim_unicode_whitespace(query);
  // A blank query answers no hits before the vault path is even resolved.
  if (trimmed.empty()) return std::vector<SearchHit>();
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  std::string needle = core::unicode_lower(trimmed);
  std::size_t query_chars = count_scalars(trimmed);
  // No limit means the default; any limit is capped at the maximum, and 0 answers no hits.
  std::uint64_t most = std::min(limit.value_or(kDefaultSearchLimit), kMaxSearchLimit);

  std::vector<SearchHit> hits;
  if (most == 0) return hits;
  // On the pool, beside the command thread: a change of the page waits for the walk to
  // end, and the walk for the change.
  VaultWalkLock walking(root->path(), VaultWalkLock::Side::kWalk);
  auto vault = sys::DirectoryHandle::open(root->path());
  if (!vault) return std::unexpected(core::io_fault(vault.error()));
  core::LowercaseMatcher matcher(needle);
  std::string text;
  auto walked = list_notes_in_folder(root->path(), *root, [&](const NoteEntry& note) -> core::Result<VisitStep> {
    std::string relative = slash_relative(note.relative);
    // A path hit uses the path as its snippet and never reads the note; a note read_note_text
    // refuses is skipped.
    if (matcher.found_in(relative)) {
      std::string snippet = relative;
      hits.push_back(SearchHit{note.path, std::move(relative), std::move(snippet)});
    } else if (read_note_text(*vault, relative, text) && matcher.found_in(text)) {
      hits.push_back(SearchHit{note.path, std::move(relative), search_snippet(text, needle, query_chars)});
    }
    // The walk stops once `most` hits are in, so the answer holds the first hits in walk order.
    return hits.size() >= most ? VisitStep::kStop : VisitStep::kContinue;
  });
  if (!walked) return std::unexpected(walked.error());
  return hits;
}

}  // namespace qvl::app
