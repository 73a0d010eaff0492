/*
 * Encodes each three bytes as four symbols of kAlphabet and decodes through kTable, a 256-entry
 * reverse map built at compile time. Decoding accepts only the canonical form and yields none for
 * anything else, and empty input gives empty output both ways.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace qvl::core {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  // Every byte outside the alphabet, "=" included, maps to -1, which the decoder takes as refusal.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four symbols for each started group of three bytes: 5 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(kAlphabet[n >> 6 & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // One leftover byte gives two symbols and two pads: "M" (0x4D) gives symbols 19 and 16, so
  // "TQ==".
  if (rest == 1) {
    uint32_t n = at(i) << 16;
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.append("==");
  } else if (rest == 2) {
    uint32_t n = at(i) << 16 | at(i + 1) << 8;
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(kAlphabet[n >> 6 & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    // Padding is read only in the final group; a "=" in the third place alone leaves pad 0 and
    // then fails the table lookup.
    bool last = i + 4 == text.size();
    int pad = 0;
    if (last) {
      if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    }
    int v[4];
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = kTable[static_cast<unsigned char>(text[i + k])];
      if (v[k] < 0) return std::nullopt;  // also a "=" anywhere but the final padding
    }
    if (pad == 0) {
      uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
      out.push_back(static_cast<char>(n >> 16));
      out.push_back(static_cast<char>(n >> 8 & 0xff));
      out.push_back(static_cast<char>(n & 0xff));
    } else if (pad == 1) {
      // The low two bits of the third symbol fall past the second output byte, so the text is
      // canonical only if they are zero.
      if (v[2] & 0x3) return std::nullopt;
      uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6;
      out.push_back(static_cast<char>(n >> 16));
      out.push_back(static_cast<char>(n >> 8 & 0xff));
    } else {
      if (v[1] & 0xf) return std::nullopt;
      uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12;
      out.push_back(static_cast<char>(n >> 16));
    }
  }
  return out;
}

}  // namespace qvl::core
