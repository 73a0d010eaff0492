/*
 * Draws 16 random bytes, stamps the version-4 and variant bits, and prints the bytes as 8-4-4-4-12
 * lower-case hex; the checker tests only that layout.
 */
#include "base/identifier.h"

#include <array>
#include <cstddef>

#include "random_bytes.h"

namespace qvl::core {

std::string new_identifier() {
  std::array<std::byte, 16> raw;
  sys::random_bytes(raw);
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
  std::array<unsigned char, 16> u;
  for (std::size_t i = 0; i < 16; ++i) u[i] = b(i);
  u[6] = static_cast<unsigned char>((u[6] & 0x0f) | 0x40);  // version 4
  u[8] = static_cast<unsigned char>((u[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 land at characters 8, 13, 18 and 23, the places
    // has_identifier_form requires.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[u[i] >> 4]);
    out.push_back(kHex[u[i] & 0x0f]);
  }
  return out;
}

bool has_identifier_form(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The version and variant digits are not checked, so any lower-case hex in this shape passes.
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace qvl::core
