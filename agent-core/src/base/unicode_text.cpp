#include "base/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <memory>
#include <optional>

#include "base/utf8.h"

namespace qvl::core {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

std::string lower_valid(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status)) return std::string(text);
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (is_valid_utf8(text)) return lower_valid(text);
  // Lower each valid run and keep the bad bytes, so no text is silently replaced.
  std::string out;
  std::size_t run_start = 0, at = 0;
  while (at < text.size()) {
    std::size_t before = at;
    if (next_scalar(text, at)) continue;
    out += lower_valid(text.substr(run_start, before - run_start));
    out.push_back(text[before]);
    at = before + 1;
    run_start = at;
  }
  out += lower_valid(text.substr(run_start));
  return out;
}

bool is_unicode_whitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

namespace {

// One scalar of `text` at `at`, moving past it; none for bytes that do not decode. ASCII,
// most of what notes hold, is taken without the decoder and the property table, since
// trimming runs over every line the link rewriting looks at.
std::optional<char32_t> scalar_at(std::string_view text, std::size_t& at) {
  auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    ++at;
    return byte;
  }
  return next_scalar(text, at);
}

bool whitespace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return is_unicode_whitespace(c);
}

}  // namespace

std::string_view trim_unicode_whitespace_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = start;
    auto c = scalar_at(text, at);
    if (!c || !whitespace(*c)) break;
    start = at;
  }
  return text.substr(start);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  text = trim_unicode_whitespace_start(text);
  std::size_t end = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    auto c = scalar_at(text, at);
    if (!c) {
      ++at;
      end = at;
    } else if (!whitespace(*c)) {
      end = at;
    }
  }
  return text.substr(0, end);
}

}  // namespace qvl::core
