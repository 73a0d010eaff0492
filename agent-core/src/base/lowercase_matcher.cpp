#include "base/lowercase_matcher.h"

#include <unicode/uchar.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/ascii_case.h"
#include "base/cpu_features.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kCapitalIWithDot = 0x130;  // lower-cases to "i" and U+0307

// A lead byte from 0xE3 to 0xE9 or 0xEB to 0xED starts a character of U+3000..U+9FFF or
// U+B000..U+DFFF: CJK punctuation, kana, ideographs, Yi radicals, Hangul. None of them
// has a lower case, so these characters are copied without a lookup; the tables check
// the claim against the ICU in use and turn the shortcut off if it ever fails.
bool is_caseless_lead(unsigned char b) { return (b >= 0xE3 && b <= 0xE9) || (b >= 0xEB && b <= 0xED); }

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_of(char32_t c) {
  std::string text;
  append_utf8(c, text);
  return text;
}

// The full lower case of one character outside any context (a capital sigma gives "σ").
std::string lower_of(char32_t c) {
  if (c == kCapitalIWithDot) return "i\xCC\x87";
  return utf8_of(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

struct LowerTables {
  std::bitset<0x10000> unchanged;  // BMP characters that lower-case to themselves
  bool caseless_leads_hold = true;
  // Characters other than ASCII whose lower case holds ASCII (U+0130, the Kelvin sign),
  // as UTF-8: a text holding one of them cannot take the ASCII shortcut.
  std::vector<std::string> ascii_producers;
};

const LowerTables& lower_tables() {
  static const std::unique_ptr<LowerTables> tables = [] {
    auto t = std::make_unique<LowerTables>();
    for (char32_t c = 0; c < 0x110000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      UChar32 lower = u_tolower(static_cast<UChar32>(c));
      bool same = c != kCapitalIWithDot && c != kCapitalSigma && lower == static_cast<UChar32>(c);
      if (c < 0x10000) {
        t->unchanged[c] = same;
        if (c >= 0x800 && is_caseless_lead(static_cast<unsigned char>(0xE0 | (c >> 12))) && !same) {
          t->caseless_leads_hold = false;
        }
      }
      if (c >= 0x80 && (c == kCapitalIWithDot || lower < 0x80)) t->ascii_producers.push_back(utf8_of(c));
    }
    return t;
  }();
  return *tables;
}

// Characters that some other character lower-cases into, or part of it ("i" from U+0130,
// "σ" and "ς" from the capital sigma): such a character in the lowered text need not
// stand in the text itself, so it cannot serve as an anchor.
const std::vector<bool>& has_foreign_preimage() {
  static const std::unique_ptr<std::vector<bool>> marks = [] {
    auto m = std::make_unique<std::vector<bool>>(0x110000, false);
    for (char32_t c = 0; c < 0x110000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
      if (lower != c) (*m)[lower] = true;
    }
    // The two lower cases that are not one simple mapping.
    (*m)[U'i'] = true;
    (*m)[0x307] = true;  // the combining dot of U+0130's "i̇"
    (*m)[0x3C3] = true;  // "σ" and the final "ς", from the capital sigma
    (*m)[0x3C2] = true;
    return m;
  }();
  return *marks;
}

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Eight ASCII bytes lower-cased at once: a byte gets 0x20 added exactly when it lies in
// 'A'..'Z'. Only for words without high bits, so no sum carries into the next byte.
std::uint64_t lower_ascii8(std::uint64_t w) {
  std::uint64_t at_least_a = w + 0x3F3F3F3F3F3F3F3FULL;  // high bit set from 'A' (0x41) on
  std::uint64_t above_z = w + 0x2525252525252525ULL;     // high bit set from '[' (0x5B) on
  std::uint64_t upper = at_least_a & ~above_z & kHighBits;
  return w | (upper >> 2);
}

// Lowers text[at..] into out until the end or until out holds `stop` bytes; answers where
// it stopped, always at a character boundary. The text is valid UTF-8 without a capital
// sigma.
std::size_t lower_simple(std::string_view text, std::size_t at, std::string& out, std::size_t stop) {
  const LowerTables& tables = lower_tables();
  const bool caseless_leads = tables.caseless_leads_hold;
  const char* data = text.data();
  const std::size_t size = text.size();
  while (at < size && out.size() < stop) {
    if (at + 8 <= size) {
      std::uint64_t w = load8(data + at);
      if ((w & kHighBits) == 0) {
        w = lower_ascii8(w);
        out.append(reinterpret_cast<const char*>(&w), 8);
        at += 8;
        continue;
      }
    }
    unsigned char b = static_cast<unsigned char>(data[at]);
    if (b < 0x80) {
      out.push_back(ascii_lower(data[at]));
      ++at;
      continue;
    }
    if (caseless_leads && is_caseless_lead(b) && at + 3 <= size) {
      out.append(data + at, 3);
      at += 3;
      continue;
    }
    std::size_t start = at;
    auto c = next_scalar(text, at);
    if (!c) {  // not reached for valid text; keep the byte rather than stall
      out.push_back(data[start]);
      at = start + 1;
    } else if (*c < 0x10000 && tables.unchanged[*c]) {
      out.append(data + start, at - start);
    } else {
      out += lower_of(*c);
    }
  }
  return at;
}

bool holds_capital_sigma(std::string_view text) { return text.find("\xCE\xA3") != std::string_view::npos; }

bool holds_ascii_producer(std::string_view text) {
  for (const std::string& producer : lower_tables().ascii_producers) {
    const void* at = text.data();
    std::size_t left = text.size();
    // memchr on the lead byte is far quicker than memmem, and the lead bytes are rare.
    while (const void* hit = std::memchr(at, producer[0], left)) {
      std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      if (text.substr(offset).starts_with(producer)) return true;
      at = text.data() + offset + 1;
      left = text.size() - offset - 1;
    }
  }
  return false;
}

bool equal_folding_ascii(const char* text, std::string_view lowered_ascii) {
  for (std::size_t i = 0; i < lowered_ascii.size(); ++i) {
    if (ascii_lower(text[i]) != lowered_ascii[i]) return false;
  }
  return true;
}

#if defined(__x86_64__)
// clang ignores GCC's target pragmas and needs its own form.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

static inline __m256i lower_ascii32(__m256i v) {
  // Signed comparisons: bytes from 0x80 on are negative and never count as capitals.
  __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('A' - 1)),
                                   _mm256_cmpgt_epi8(_mm256_set1_epi8('Z' + 1), v));
  return _mm256_or_si256(v, _mm256_and_si256(upper, _mm256_set1_epi8(0x20)));
}

// Candidates are the places where the needle's first and last bytes both match (Muła's
// method); each is then compared in full.
bool find_avx2(std::string_view text, std::string_view needle, bool fold_ascii) {
  const std::size_t n = needle.size();
  const __m256i first = _mm256_set1_epi8(needle.front());
  const __m256i last = _mm256_set1_epi8(needle.back());
  const char* data = text.data();
  std::size_t at = 0;
  for (; at + n - 1 + 32 <= text.size(); at += 32) {
    __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + n - 1));
    if (fold_ascii) {
      head = lower_ascii32(head);
      tail = lower_ascii32(tail);
    }
    auto mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, last))));
    while (mask != 0) {
      std::size_t offset = at + static_cast<std::size_t>(__builtin_ctz(mask));
      bool same = fold_ascii ? equal_folding_ascii(data + offset, needle)
                             : std::memcmp(data + offset, needle.data(), n) == 0;
      if (same) return true;
      mask &= mask - 1;
    }
  }
  for (; at + n <= text.size(); ++at) {
    bool same = fold_ascii ? equal_folding_ascii(data + at, needle) : std::memcmp(data + at, needle.data(), n) == 0;
    if (same) return true;
  }
  return false;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif  // __x86_64__

// Whether `text` contains `needle`, bytes compared exactly or with ASCII capitals folded
// (the needle is then lower-case ASCII).
bool find_bytes(std::string_view text, std::string_view needle, bool fold_ascii) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
#if defined(__x86_64__)
  if (has_avx2()) return find_avx2(text, needle, fold_ascii);
#endif
  if (!fold_ascii) return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    if (equal_folding_ascii(text.data() + at, needle)) return true;
  }
  return false;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void append_unicode_lower(std::string_view text, std::string& out) {
  if (holds_capital_sigma(text)) {
    out += unicode_lower(text);
    return;
  }
  out.reserve(out.size() + text.size() + text.size() / 8);
  lower_simple(text, 0, out, static_cast<std::size_t>(-1));
}

LowercaseMatcher::LowercaseMatcher(std::string lowered_query) : query_(std::move(lowered_query)) {
  ascii_query_ = is_ascii(query_);
  if (ascii_query_ || !is_valid_utf8(query_)) return;
  // The longest character without a foreign preimage is the most selective anchor.
  const std::vector<bool>& foreign = has_foreign_preimage();
  std::size_t at = 0;
  while (at < query_.size()) {
    std::size_t start = at;
    auto c = next_scalar(query_, at);
    if (!c) break;
    bool fixed = lower_of(*c) == query_.substr(start, at - start);
    if (fixed && !foreign[*c] && at - start > anchor_.size()) anchor_ = query_.substr(start, at - start);
  }
}

bool LowercaseMatcher::found_in(std::string_view text) {
  if (query_.empty()) return true;
  if (ascii_query_) {
    if (!holds_ascii_producer(text)) return find_bytes(text, query_, true);
    return found_by_lowering(text);
  }
  if (!anchor_.empty() && !find_bytes(text, anchor_, false)) return false;
  return found_by_lowering(text);
}

bool LowercaseMatcher::found_by_lowering(std::string_view text) {
  lowered_.clear();
  if (holds_capital_sigma(text)) {
    lowered_ = unicode_lower(text);
    return lowered_.find(query_) != std::string::npos;
  }
  // A piece at a time, so a query met early spares lowering the rest; each search starts
  // far enough back to catch a match across two pieces.
  constexpr std::size_t kPiece = 2048;
  std::size_t at = 0;
  std::size_t searched = 0;
  while (at < text.size()) {
    at = lower_simple(text, at, lowered_, lowered_.size() + kPiece);
    std::size_t from = searched >= query_.size() ? searched - query_.size() + 1 : 0;
    if (lowered_.size() - from >= query_.size() &&
        memmem(lowered_.data() + from, lowered_.size() - from, query_.data(), query_.size())) {
      return true;
    }
    searched = lowered_.size();
  }
  return false;
}

}  // namespace qvl::core
