#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qvl::app {

// A published or running version: major, minor, patch, compared in that order.
struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  auto operator<=>(const VersionTriple&) const = default;
};

// "1.4.3" or "1.4" (patch 0), white space around it allowed; each part an optional "+"
// and decimal digits up to 4294967295. Anything else ("v1.4", "1.4.3-rc", "1.4.3.1", "")
// is no version.
std::optional<VersionTriple> parse_version(std::string_view text);

}  // namespace qvl::app
