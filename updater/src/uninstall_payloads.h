#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "exit_failure.h"

namespace qvl::update {

inline constexpr std::string_view kDisconnectBeforeUninstall = "请先正常断开Quorvel的 MCP 连接再卸载";

// "uninstall-payloads", under `owner`'s live lease: refuses, deleting nothing, while the
// launcher or any installed tool server is in use; otherwise removes each version's
// "qvl-mcp-server" and its folder when that leaves it empty, "mcp/current.json",
// "mcp/previous.json", "mcp" when empty, and the launcher. Removals are one file or one
// empty folder each, never recursive: a folder that still holds something else stays.
// A name that is already gone is skipped; any other failure ends the run with the
// system's text. The desktop program, the pair and the lease are left alone.
UpdateResult<void> uninstall_payloads(const std::filesystem::path& install, std::uint32_t owner);

}  // namespace qvl::update
