#pragma once

#include <filesystem>
#include <memory>

namespace qvl::app {

// Within this process, per vault: the page's changing commands and the long reads that
// walk the whole vault (the search, which runs on the pool beside the command thread)
// exclude each other, so a walk never sees a change half done, say a note taken from
// one folder and not yet put into the other. Changes do not exclude each other here (the
// "operation" lock file does that across processes); walks do not exclude each other.
// A change that is waiting keeps new walks out, so searches typed one after another
// cannot hold a save back for long. Keyed by the vault's canonical path.
class VaultWalkLock {
 public:
  enum class Side { kChange, kWalk };

  // Waits until the other side has let go of `canonical_vault`.
  VaultWalkLock(const std::filesystem::path& canonical_vault, Side side);
  ~VaultWalkLock();
  VaultWalkLock(VaultWalkLock&& other) noexcept;
  VaultWalkLock& operator=(VaultWalkLock&&) = delete;
  VaultWalkLock(const VaultWalkLock&) = delete;

  struct Gate;

 private:
  std::shared_ptr<Gate> gate_;
  Side side_;
};

}  // namespace qvl::app
