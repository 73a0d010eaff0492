#pragma once

#include <memory>
#include <string_view>

#include "links/link_index.h"
#include "base/fault.h"
#include "vault/canonical_vault.h"
#include "commands/wall_clock.h"

namespace qvl::app {

// An index written by any of these is stamped with `clock`'s time (`updatedAt`).
//
// Builds the vault's index afresh from every note (a note that cannot be read counts as
// empty), writes it atomically and answers it. Refusals: resolve_vault_root's and the
// walk's texts, "写入链接索引失败: {}".
core::Result<LinkIndex> rebuild_vault_link_index(std::string_view vault_path,
                                                 const WallClock& clock = system_wall_clock());

// Brings one note's entry up to date: `relative_path` ("\" as "/", leading "./" removed)
// must pass the vault path rules, so nothing outside the vault is ever read in. A note
// that no longer exists loses its entry; an existing one gets its links anew. An index
// never built, or damaged, is rebuilt whole instead, so backlinks are never partial.
//
// Every load-modify-write of one vault's index, this one and the rebuild, runs under one
// lock of the process, and the file is replaced atomically: a rebuild racing a save's
// update neither truncates the file nor loses the update.
core::Result<void> update_link_index_for_file(std::string_view vault_path, std::string_view relative_path,
                                              const WallClock& clock = system_wall_clock());

// The index of the vault for a reader: the file, or a fresh rebuild (written too) when
// it holds no notes or is damaged. Runs under the same lock. The index last loaded or
// written is kept in memory and answered again while the file's stamp shows no change
// since, so a change made to the file from outside is seen by the next call.
core::Result<std::shared_ptr<const LinkIndex>> load_or_rebuild_link_index(
    const core::CanonicalVault& root, const WallClock& clock = system_wall_clock());

}  // namespace qvl::app
