/*
 * Writes install files in three ways. Records go through core::write_atomic. Programs go through a
 * staged replacement that is forced to mode 0755. Records with a temporary file of their own go
 * through sys::atomic_replace once any leftover temporary is removed. Errors become fault or
 * system failures, so callers only see UpdateResult.
 */
#include "install_write.h"

#include "atomic_replace.h"
#include "base/identifier.h"
#include "create_folders.h"
#include "permission_bits.h"
#include "remove_entry.h"
#include "vault/write_atomic.h"

namespace qvl::update {

UpdateResult<void> write_atomic_io(const std::filesystem::path& target, std::string_view bytes) {
  auto written = core::write_atomic(target, bytes, core::FileMode::kShared);
  if (!written) return fault_failure(written.error());
  return {};
}

UpdateResult<void> write_program(const std::filesystem::path& target, std::string_view bytes) {
  auto name = target.filename();
  // A target without a real file name, such as "dir/" or "..", has no parent to place the program
  // in, so it is refused before any folder is made.
  if (name.empty() || name == "." || name == "..") {
    return fault_failure(core::new_fault(kInvalidPath, "没有父目录"));
  }
  if (auto made = sys::create_folders(target.parent_path(), 0755); !made) {
    return fault_failure(core::io_fault(made.error()));
  }
  // The staging name carries a fresh identifier, so each write stages under a name of its own
  // beside the target.
  auto staged = sys::stage_replace(target, ".qvl-write-" + core::new_identifier() + ".tmp", bytes, 0755);
  if (!staged) return fault_failure(core::io_fault(staged.error()));
  // The staged file took the old target's bits; a program must be executable.
  if (auto changed = sys::set_permission_bits(staged->temp_path(), 0755); !changed) {
    return fault_failure(core::io_fault(changed.error()));
  }
  if (auto moved = staged->commit(); !moved) return fault_failure(core::io_fault(moved.error()));
  return {};
}

UpdateResult<void> write_through_temp(const std::filesystem::path& target, std::string_view temp_name,
                                      std::string_view bytes) {
  // A temporary file left by a run that died is ours to drop: only the lease owner writes.
  auto temp = target.parent_path() / temp_name;
  // ENOENT is the usual case of no leftover file; any other removal error stops before the
  // replace.
  if (auto removed = sys::remove_file(temp); !removed && removed.error().code != ENOENT) {
    return os_failure(removed.error());
  }
  auto written = sys::atomic_replace(target, temp_name, bytes, 0644);
  if (!written) return os_failure(written.error());
  return {};
}

}  // namespace qvl::update
