/*
 * Lowers only A-Z, byte by byte, through the constexpr char overload; the comparison refuses
 * unequal byte lengths before it looks at any byte.
 */
#include "base/ascii_case.h"

namespace qvl::core {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace qvl::core
