/*
 * Decodes and checks UTF-8 with one strict decoder: next_scalar accepts only well-formed
 * sequences, and validation, prefix cutting and lossy repair all step through the text with it.
 */
#include "base/utf8.h"

namespace qvl::core {

std::optional<char32_t> next_scalar(std::string_view bytes, std::size_t& at) {
  if (at >= bytes.size()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char b0 = byte(at);
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  std::size_t length;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return std::nullopt;
  }
  // A truncated sequence fails without moving `at`, e.g. E2 82 at the end of the text.
  if (at + length > bytes.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char b = byte(at + k);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return std::nullopt;
    // Example: E2 82 AC gives 0x02, then 0x02<<6|0x02 = 0x82, then 0x82<<6|0x2C = 0x20AC.
    cp = cp << 6 | (b & 0x3F);
  }
  at += length;
  return cp;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII are the common case in notes.
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    if (!next_scalar(bytes, at)) return false;
  }
  return true;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    // It also stops at the first undecodable byte, so the prefix ends before that byte even when
    // fewer than `count` scalars were taken.
    if (!next_scalar(text, at)) break;
  }
  return text.substr(0, at);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t start = at;
    if (next_scalar(bytes, at)) {
      out.append(bytes.substr(start, at - start));
    } else {
      // Each bad byte is replaced on its own, so a truncated E2 82 becomes two U+FFFD.
      out.append("\xEF\xBF\xBD");
      ++at;
    }
  }
  return out;
}

}  // namespace qvl::core
