#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "exit_failure.h"
#include "install/install_records.h"

namespace qvl::update {

// The digest of the launcher that will be in place: the installed one when it stays
// (launcher_unchanged), else the new file's.
UpdateResult<std::string> effective_launcher_hash(const std::filesystem::path& install,
                                                  const std::filesystem::path& new_launcher);

// The Bundle the package makes of `version`: the digests of the new tool server, of the
// desktop program and of the launcher that will be in place, in this order.
UpdateResult<core::Bundle> package_bundle(const std::filesystem::path& install,
                                          const std::filesystem::path& app_file,
                                          const std::filesystem::path& server_file,
                                          const std::filesystem::path& launcher_file,
                                          std::string_view version);

// The launcher-form pair of a Bundle: the desktop program, the launcher, the server.
core::Pair pair_of(const core::Bundle& bundle);

// "stage" without "--launcher" (the file at the launcher's path is the whole MCP program):
// ".qvl-pair.json" names the digests of `app_file` and `mcp_file`, no server; written
// through ".qvl-pair.tmp". Under `owner`'s live lease.
UpdateResult<void> stage_pair(const std::filesystem::path& install, std::uint32_t owner,
                              const std::filesystem::path& app_file, const std::filesystem::path& mcp_file);

// "stage" with "--launcher": ".qvl-pair.json" names the package's desktop program, the
// launcher that will be in place and the Bundle of `version` (whose folder need not exist
// yet; only the name is checked). Under `owner`'s live lease.
UpdateResult<void> stage_with_launcher(const std::filesystem::path& install, std::uint32_t owner,
                                       const std::filesystem::path& app_file,
                                       const std::filesystem::path& server_file,
                                       const std::filesystem::path& launcher_file, std::string_view version);

}  // namespace qvl::update
