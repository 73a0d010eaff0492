#include "lowercase_matcher.h"

#include <unicode/uchar.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>

#include "unicode_text.h"
#include "utf8.h"

namespace qvl::core {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// A lead byte from 0xE3 to 0xE9 or 0xEB to 0xED starts a character of U+3000..U+9FFF or
// U+B000..U+DFFF: CJK punctuation, kana, ideographs, Yi radicals, Hangul. None of them
// has a lower case, so these characters are copied without a lookup; the tables below
// check the claim against the ICU in use and turn the shortcut off if it ever fails.
bool is_caseless_lead(unsigned char b) { return (b >= 0xE3 && b <= 0xE9) || (b >= 0xEB && b <= 0xED); }

struct LowerTables {
  std::bitset<0x10000> unchanged;  // BMP code points that lower-case to themselves
  bool caseless_leads_hold = true;
};

const LowerTables& lower_tables() {
  static const std::unique_ptr<LowerTables> tables = [] {
    auto t = std::make_unique<LowerTables>();
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      // U+0130 lower-cases to two characters and U+03A3 by context: neither is simple.
      bool same = c != 0x130 && c != 0x3A3 && u_tolower(c) == c;
      t->unchanged[static_cast<std::size_t>(c)] = same;
      unsigned char lead = static_cast<unsigned char>(0xE0 | (c >> 12));
      if (c >= 0x800 && is_caseless_lead(lead) && !same) t->caseless_leads_hold = false;
    }
    return t;
  }();
  return *tables;
}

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

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Lowers text[at..] into out until the end or until `stop` bytes of output exist;
// answers where it stopped (always at a character boundary). The text is valid UTF-8
// and holds no capital sigma.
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
      out.push_back(lower_ascii(data[at]));
      ++at;
      continue;
    }
    if (caseless_leads && is_caseless_lead(b)) {
      out.append(data + at, 3);
      at += 3;
      continue;
    }
    std::size_t start = at;
    auto c = next_scalar(text, at);
    if (!c) {  // not reached for valid text; keep the byte rather than loop
      out.push_back(data[start]);
      at = start + 1;
      continue;
    }
    if (*c < 0x10000 && tables.unchanged[*c]) {
      out.append(data + start, at - start);
    } else if (*c == 0x130) {
      out.append("i\xCC\x87");
    } else {
      append_utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(*c))), out);
    }
  }
  return at;
}

bool holds_capital_sigma(std::string_view text) { return text.find("\xCE\xA3") != std::string_view::npos; }

}  // namespace

bool is_valid_utf8_text(std::string_view bytes) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at < size) {
    if (at + 8 <= size && (load8(data + at) & kHighBits) == 0) {
      at += 8;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(data[at]);
    if (b < 0x80) {
      ++at;
      continue;
    }
    // Every lead byte of this range takes two continuation bytes with no further limit
    // (the overlong 0xE0 and the surrogates of 0xED lie outside it).
    if (b >= 0xE1 && b <= 0xEC) {
      if (at + 3 > size || !is_continuation(static_cast<unsigned char>(data[at + 1])) ||
          !is_continuation(static_cast<unsigned char>(data[at + 2]))) {
        return false;
      }
      at += 3;
      continue;
    }
    if (!next_scalar(bytes, at)) return false;
  }
  return true;
}

void append_unicode_lower(std::string_view text, std::string& out) {
  if (holds_capital_sigma(text)) {
    out += unicode_lower(text);
    return;
  }
  out.reserve(out.size() + text.size() + text.size() / 8);
  lower_simple(text, 0, out, static_cast<std::size_t>(-1));
}

bool LowercaseMatcher::found_in(std::string_view text) {
  if (query_.empty()) return true;
  lowered_.clear();
  if (holds_capital_sigma(text)) {
    lowered_ = unicode_lower(text);
    return lowered_.find(query_) != std::string::npos;
  }
  // Lowered a piece at a time, so a query met early (a common word) spares the rest. Each
  // search starts far enough back to catch a match across the pieces.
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
