/*
 * Keeps the fixed lists of revisions the library speaks and answers membership questions against
 * them; the handshake list is the full list minus the stateless revision.
 */
#include "protocol_version.h"

#include <algorithm>
#include <array>

namespace qvl::mcp {
namespace {

constexpr std::array<std::string_view, 5> kAll = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                  "2025-11-25", "2026-07-28"};
constexpr std::array<std::string_view, 4> kLegacy = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                     "2025-11-25"};

}  // namespace

std::span<const std::string_view> supported_protocol_versions() { return kAll; }

bool is_supported_legacy_version(std::string_view version) {
  return std::ranges::find(kLegacy, version) != kLegacy.end();
}

bool is_supported_stateless_version(std::string_view version) {
  return version == kLatestProtocolVersion;
}

// Falls back rather than failing: a request for "2024-11-05" gets it back, while the stateless
// revision or an unknown string gets kLatestLegacyProtocolVersion.
std::string negotiate_initialize_version(std::string_view requested) {
  if (is_supported_legacy_version(requested)) return std::string(requested);
  return std::string(kLatestLegacyProtocolVersion);
}

}  // namespace qvl::mcp
