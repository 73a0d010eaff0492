#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/fault.h"

namespace qvl::app {

// Removes what writers killed mid-write left in the vault: the regular files with the
// atomic writer's temporary names (".qvl-write-…tmp") in every folder of the vault,
// hidden folders included, found without following a link and visiting each folder once.
// Runs under the vault's "operation" lock, so no write of this program, the agent engine
// or the tool server is under way; when another holds the lock nothing is removed (the
// next start tries again). Refusals: the vault's and the lock's I/O texts.
core::Result<void> remove_vault_write_leftovers(const std::optional<std::filesystem::path>& config_dir,
                                              std::string_view vault);

}  // namespace qvl::app
