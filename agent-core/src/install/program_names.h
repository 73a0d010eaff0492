#pragma once

#include <string_view>

namespace qvl::core {

// File names of the four programs as they sit in the install folder. Every program that
// starts, hashes or probes another one takes the name from here, so the installer, the
// launcher and the start-up checks can never disagree about what is installed where.
inline constexpr std::string_view kAppProgram = "quorvel";
inline constexpr std::string_view kLauncherProgram = "qvl-mcp";
inline constexpr std::string_view kServerProgram = "qvl-mcp-server";
inline constexpr std::string_view kUpdaterProgram = "qvl-update";

// The tool server is installed once per version:
//   <install folder>/mcp/<version>/qvl-mcp-server
// (`versioned_server_path` builds it after checking the version name).
inline constexpr std::string_view kServerVersionsFolder = "mcp";

}  // namespace qvl::core
