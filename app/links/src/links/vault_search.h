#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/fault.h"

namespace qvl::app {

struct SearchHit {
  std::string path;      // absolute, as the walk gave it
  std::string relative;  // "/" separators, no leading "./"
  std::string snippet;   // the relative path for a path hit, else the text around the match

  bool operator==(const SearchHit&) const = default;
};

inline constexpr std::uint64_t kDefaultSearchLimit = 30;
inline constexpr std::uint64_t kMaxSearchLimit = 100;

// {"path", "relative", "snippet"}.
core::OrderedJson search_hit_to_json(const SearchHit& hit);

// The line around the first match of `lowered_query` (unicode_lower of the trimmed query,
// whose own length is `query_chars` scalars) in `text`: 40 characters before the match,
// the match's length and 60 after, line feeds as spaces, trimmed, with "…" where the
// text was cut. The match is found in unicode_lower(text), the very text the search
// tested, and mapped back to the character of `text` whose lower case holds its first
// byte, so a character that lowers to more bytes (U+0130) or by its neighbours (a final
// sigma) never leaves the place undefined.
std::string search_snippet(std::string_view text, std::string_view lowered_query, std::size_t query_chars);

// A case-insensitive substring search (full Unicode lower case on both sides) over the
// vault's notes in walk order: a note whose path holds the query is a path hit, read no
// further; else a note whose text holds it is a content hit. At most `limit` hits (30
// when absent, never more than 100; 0 gives none); a blank query answers none without
// looking at the vault. The walk holds the vault's VaultWalkLock, so it waits for a change
// of the page in progress and sees the vault as that change left it. A note that cannot
// be read as UTF-8 is passed over. Refusals:
// the vault's and the walk's texts, without partial hits.
core::Result<std::vector<SearchHit>> search_vault(std::string_view vault_path, std::string_view query,
                                                std::optional<std::uint64_t> limit);

}  // namespace qvl::app
