/*
 * A per-vault gate in which changes and whole-vault walks exclude each other, and a waiting change
 * holds new walks back.
 */
#include "vault/vault_walk_lock.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace qvl::app {

// Counters guarded by `mutex`: changes holding the gate, changes waiting for it, and walks holding
// it. `turn` is woken on every release.
struct VaultWalkLock::Gate {
  std::mutex mutex;
  std::condition_variable turn;
  int changes = 0;
  int changes_waiting = 0;
  int walks = 0;
};

namespace {

// One gate per vault for the life of the process: a handful of vaults at most.
std::shared_ptr<VaultWalkLock::Gate> gate_of(const std::filesystem::path& vault) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<VaultWalkLock::Gate>> gates;
  std::lock_guard lock(mutex);
  auto& gate = gates[vault];
  if (!gate) gate = std::make_shared<VaultWalkLock::Gate>();
  return gate;
}

}  // namespace

VaultWalkLock::VaultWalkLock(const std::filesystem::path& canonical_vault, Side side)
    : gate_(gate_of(canonical_vault)), side_(side) {
  std::unique_lock lock(gate_->mutex);
  if (side_ == Side::kChange) {
    ++gate_->changes_waiting;
    // A change waits only for walks to drain, so several changes may hold the gate at once.
    gate_->turn.wait(lock, [&] { return gate_->walks == 0; });
    --gate_->changes_waiting;
    ++gate_->changes;
  } else {
    // A walk waits until no change holds the gate and none is waiting, so a change that is waiting
    // is served before any new walk.
    gate_->turn.wait(lock, [&] { return gate_->changes == 0 && gate_->changes_waiting == 0; });
    ++gate_->walks;
  }
}

VaultWalkLock::VaultWalkLock(VaultWalkLock&& other) noexcept
    : gate_(std::move(other.gate_)), side_(other.side_) {}

VaultWalkLock::~VaultWalkLock() {
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mutex);
    --(side_ == Side::kChange ? gate_->changes : gate_->walks);
  }
  // Both sides wait on the same condition, so every waiter is woken and each re-checks its own
  // predicate.
  gate_->turn.notify_all();
}

}  // namespace qvl::app
