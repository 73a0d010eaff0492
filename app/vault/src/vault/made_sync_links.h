#pragma once

#include <filesystem>
#include <string_view>

#include "vault/external_sync.h"
#include "base/fault.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

// The external-sync links this program made on this machine, one file per vault in the
// configuration folder: "external-sync/{vault_hash}.json", in the vault file's own format
// ({"links": {note: outside file}}). A vault's ".quorvel-external-sync.json" travels with
// the vault (shared, synced, restored), so only a target recorded here may receive a
// note's text without asking the person first.

// Adds `relative` → `target` to the vault's record, replacing the note's earlier entry.
// The file is written atomically, 0600 in a 0700 folder.
// Refusals: "保存外部同步记录失败: {cause}".
core::Result<void> remember_sync_link(const std::filesystem::path& config_dir, const core::CanonicalVault& vault,
                                    std::string_view relative, std::string_view target);

// Whether this program linked some note of `vault` to `target` (compared exactly): a note
// renamed or moved since keeps its outside file. A missing or damaged record holds none.
bool made_sync_link(const std::filesystem::path& config_dir, const core::CanonicalVault& vault,
                    std::string_view target);

}  // namespace qvl::app
