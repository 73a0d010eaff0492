#pragma once

#include <string>
#include <string_view>

namespace qvl::core {

// Whether `bytes` is well-formed UTF-8: the same answer as is_valid_utf8, several times
// faster on note text (runs of ASCII are taken eight bytes at a time, and the three-byte
// characters of CJK text without the general decoder), for scans of a whole vault.
bool is_valid_utf8_text(std::string_view bytes);

// The full Unicode lower-casing of valid UTF-8 `text`, exactly as unicode_lower gives it,
// appended to `out`. Most characters are mapped one at a time from tables taken from
// ICU once (ASCII and the caseless CJK and Hangul ranges without any lookup); a text
// holding a capital sigma, whose lower case depends on its neighbours, goes through ICU
// as a whole.
void append_unicode_lower(std::string_view text, std::string& out);

// Finds a query in the lower-casing of texts. The query is given already lower-cased
// (unicode_lower), as the listing tools take it. One matcher serves a stream of texts
// and keeps its buffer between them, so a search of a vault allocates almost nothing.
class LowercaseMatcher {
 public:
  explicit LowercaseMatcher(std::string lowered_query) : query_(std::move(lowered_query)) {}

  // Whether the lower-casing of valid UTF-8 `text` contains the query as a plain
  // substring (an empty query is in every text). Lowers only as far as the first match.
  bool found_in(std::string_view text);

 private:
  std::string query_;
  std::string lowered_;
};

}  // namespace qvl::core
