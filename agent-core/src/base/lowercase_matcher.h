#pragma once

#include <string>
#include <string_view>

namespace qvl::core {

// The full Unicode lower-casing of valid UTF-8 `text`, exactly as unicode_lower gives it,
// appended to `out`. Characters are mapped one at a time from ICU's simple mapping
// (ASCII eight bytes at a time, the caseless CJK and Hangul ranges without a lookup) with
// U+0130 as its two-character full form; a text holding a capital sigma, whose lower case
// depends on its neighbours, goes through ICU as a whole.
void append_unicode_lower(std::string_view text, std::string& out);

// Finds one query in the lower-casing of texts, without lowering them where it can prove
// the answer otherwise:
// - an ASCII query can only match ASCII runs of the lowered text, and apart from U+0130
//   and the Kelvin sign no character lower-cases to anything holding ASCII, so in a text
//   without those two the search is an ASCII case-insensitive search of the text itself;
// - any other query holds a character that no other character lower-cases into (an
//   anchor), so a text without the anchor's bytes cannot match.
// Otherwise the text is lowered a piece at a time up to the first match. Answers are
// always those of unicode_lower(text).find(query). One matcher serves a stream of texts
// and keeps its buffer between them.
class LowercaseMatcher {
 public:
  // `lowered_query` is already lower-cased (unicode_lower), as the listing tools take it.
  explicit LowercaseMatcher(std::string lowered_query);

  // Whether the lower-casing of valid UTF-8 `text` contains the query as a plain
  // substring; an empty query is in every text.
  bool found_in(std::string_view text);

 private:
  bool found_by_lowering(std::string_view text);

  std::string query_;
  bool ascii_query_ = true;
  std::string anchor_;  // empty: no anchor, every text is lowered
  std::string lowered_;
};

}  // namespace qvl::core
