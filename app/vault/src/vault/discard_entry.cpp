/*
 * Discards a vault entry by trying the trash first. It deletes the entry for good beneath the
 * vault root only when the trash reports it was not trashed.
 */
#include "vault/discard_entry.h"

#include "beneath_writes.h"
#include "vault/trash.h"

namespace qvl::app {

core::Result<void> discard_entry(const VaultPlace& entry) {
  auto trashed = move_to_trash(entry.path());
  if (!trashed) return std::unexpected(trashed.error());
  if (*trashed == TrashOutcome::kTrashed) return {};
  auto removed = sys::remove_tree_beneath(entry.place.root, entry.place.relative);
  if (!removed) return core::refuse(sys::describe(removed.error()));
  return {};
}

}  // namespace qvl::app
