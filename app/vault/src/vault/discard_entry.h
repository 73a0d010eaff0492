#pragma once

#include "base/fault.h"
#include "vault/vault_place.h"

namespace qvl::app {

// Takes the note, folder or link at `entry` out of the vault so that a slip can be undone:
// into the user's trash first (move_to_trash), and only where its file system has no
// trash is it deleted for good, a folder with everything below it, through the vault's
// open folder without following any link (remove_tree_beneath). Refusals: the trash's or
// the system's text, with what a deletion removed before it failed gone.
core::Result<void> discard_entry(const VaultPlace& entry);

}  // namespace qvl::app
