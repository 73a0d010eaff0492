#pragma once

// Case rules of ASCII alone, for names that formats define case-insensitively in ASCII
// (HTML tag and attribute names) and for comparisons that may only refuse. Every byte
// outside A-Z, UTF-8 included, stays as it is.

#include <string>
#include <string_view>

namespace qvl::core {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text);

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace qvl::core
