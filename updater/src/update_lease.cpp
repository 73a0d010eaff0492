/*
 * Manages the update lease, a JSON record of owner id and start time guarded by a lock file.
 * acquire_update_lease accepts a lease its own owner already holds and refuses another active one.
 * Otherwise it writes a new lease for the running owner. check_lease_owner requires both id and
 * start time to match, and cancel_update removes its owner's lease under the lock.
 */
#include "update_lease.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "create_folders.h"
#include "entry_status.h"
#include "file_lock.h"
#include "install/install_check.h"
#include "install/install_file.h"
#include "install/install_records.h"
#include "install_write.h"
#include "process_identity.h"
#include "remove_entry.h"

namespace qvl::update {
namespace {

namespace fs = std::filesystem;

UpdateResult<core::Lease> read_lease(const fs::path& install) {
  auto bytes = core::read_install_file(install / core::kLeaseFile);
  if (!bytes) return install_failure(bytes.error());
  auto lease = core::parse_lease(*bytes);
  if (!lease) return failure(std::move(lease.error()));
  return *lease;
}

UpdateResult<sys::FileLock> lock_once(const fs::path& install) {
  auto lock = sys::try_lock_file(install / core::kLeaseLockFile);
  if (!lock) return os_failure(lock.error());
  // A lock held elsewhere comes back empty and is turned into an EWOULDBLOCK error, so callers
  // tell it apart by its text.
  if (!*lock) return os_failure(sys::OsError::from_errno(EWOULDBLOCK));
  return std::move(**lock);
}

// The take holds the lock for a few file operations only; cancel waits that long rather
// than fail beside a take in progress.
UpdateResult<sys::FileLock> lock_waiting_briefly(const fs::path& install) {
  for (int attempt = 0;; ++attempt) {
    auto lock = lock_once(install);
    // Up to 101 attempts 20 ms apart, about two seconds; the last result is returned as it is.
    if (lock || attempt == 100) return lock;
    // Only a held lock is retried; any other lock error returns at once.
    if (lock.error().message != sys::os_error_text(EWOULDBLOCK)) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Whether the lease file is there: only "not found" means it is not.
UpdateResult<bool> lease_exists(const fs::path& install) {
  auto kind = sys::entry_kind(install / core::kLeaseFile, sys::LinkAtName::kAsIs);
  if (!kind) return os_failure(kind.error());
  // Any error from entry_kind fails here rather than reading as an absent lease.
  return kind->has_value();
}

}  // namespace

std::string lease_json(std::uint32_t owner, std::uint64_t started) {
  return "{\"owner\":" + std::to_string(owner) + ",\"started\":" + std::to_string(started) + "}";
}

std::unexpected<ExitFailure> installer_exited_error() { return failure(std::string(kInstallerExited)); }

UpdateResult<void> acquire_update_lease(const fs::path& install, std::uint32_t owner) {
  if (auto made = sys::create_folders(install, 0755); !made) return os_failure(made.error());
  auto lock = lock_once(install);
  // Another installer is taking the lease this very moment: it is an install running.
  if (!lock && lock.error().message == sys::os_error_text(EWOULDBLOCK)) {
    return failure(std::string(kAnotherInstallRunning));
  }
  // The lock stays held until return, covering the in-progress check and the lease write.
  if (!lock) return std::unexpected(lock.error());

  auto active = core::update_in_progress(install);
  if (!active) return install_failure(active.error());
  if (*active) {
    auto lease = read_lease(install);
    if (!lease) return std::unexpected(lease.error());
    // A repeated take by the same owner succeeds without rewriting, so the start time first
    // recorded stays.
    if (lease->owner == owner) return {};
    return failure(std::string(kAnotherInstallRunning));
  }

  auto identity = sys::process_identity(owner);
  if (!identity) return os_failure(identity.error());
  if (!identity->running) return installer_exited_error();

  // A ".qvl-update.tmp" left by a take that died half-way is nobody's: the lock is ours.
  return write_through_temp(install / core::kLeaseFile, core::kLeaseTempFile,
                            lease_json(owner, identity->started));
}

UpdateResult<void> check_lease_owner(const fs::path& install, std::uint32_t owner) {
  auto lease = read_lease(install);
  if (!lease) return std::unexpected(lease.error());
  if (lease->owner == owner) {
    auto identity = sys::process_identity(owner);
    if (!identity) return os_failure(identity.error());
    // Owner 4242 leased at start S: if it exits and the id is reused by a process started at S',
    // the times differ and the lease is not owned.
    if (identity->running && identity->started == lease->started) return {};
  }
  return failure(std::string(kLeaseNotOwned));
}

UpdateResult<void> cancel_update(const fs::path& install, std::uint32_t owner) {
  auto exists = lease_exists(install);
  if (!exists) return std::unexpected(exists.error());
  // No lease is success, so cancel can be repeated.
  if (!*exists) return {};

  auto lock = lock_waiting_briefly(install);
  if (!lock) return std::unexpected(lock.error());
  // Checked again under the lock, since a take in progress may have written or removed the lease
  // meanwhile.
  exists = lease_exists(install);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return {};
  auto lease = read_lease(install);
  if (!lease) return std::unexpected(lease.error());
  // Only the owner id is compared; the process start time is not checked.
  if (lease->owner != owner) return failure(std::string(kCancelOfOtherLease));
  if (auto removed = sys::remove_file(install / core::kLeaseFile); !removed) return os_failure(removed.error());
  return {};
}

}  // namespace qvl::update
