#pragma once

#include <string_view>

#include "base/program_version.h"

namespace qvl::server {

// What the tool server says about itself. The update installer and the launcher compare
// these answers byte for byte, so they change only together with them.

// The tool server's version: the "--version" line, the server identity of the MCP
// handshake and the get_status additions all carry this one text.
inline constexpr std::string_view kServerVersion = core::kProgramVersion;

// "--update-protocol": the update-coordination protocol this server follows (it ends by
// itself, idle, once an update lease appears).
inline constexpr std::string_view kUpdateProtocolAnswer = "1";

// "--version" names the launcher's program with the server's own version: "qvl-mcp <version>".
inline constexpr std::string_view kVersionLineProgram = "qvl-mcp";

// The identity announced to MCP clients.
inline constexpr std::string_view kServerName = "qvl-notes";

}  // namespace qvl::server
