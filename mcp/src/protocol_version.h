#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qvl::mcp {

// The revisions the library speaks. The first four open a session with the initialize
// handshake; "2026-07-28" is stateless: every request carries its own revision and the
// client's capabilities in params._meta.
inline constexpr std::string_view kLatestProtocolVersion = "2026-07-28";
inline constexpr std::string_view kLatestLegacyProtocolVersion = "2025-11-25";

// All supported revisions, oldest first: what discovery and the unsupported-version
// error list.
std::span<const std::string_view> supported_protocol_versions();

bool is_supported_legacy_version(std::string_view version);
bool is_supported_stateless_version(std::string_view version);

// The answer to an initialize request asking for `requested`: the same revision when it
// is a supported handshake revision, else the newest handshake revision. A stateless
// revision is never answered through initialize: clients of the handshake revisions
// refuse it.
std::string negotiate_initialize_version(std::string_view requested);

}  // namespace qvl::mcp
