#pragma once

#include <filesystem>

#include "vault/canonical_vault.h"
#include "base/fault.h"

namespace qvl::core {

// Rolls back, in identifier order, every operation that an interruption left "pending"
// (roll_back_operation), so that each tool call and editor save starts from a vault that
// holds no half-done commit. Run first under the vault's "operation" lock, before every
// tool call and editor save.
//
// Only the records marked pending are read (pending_operation_records), so the cost does
// not grow with the committed history; records of any other status are left alone.
// - no history: nothing to do;
// - a marked record that does not read as a record: INVALID_RECORD "恢复记录损坏";
//   listing or reading failures: IO_ERROR (pending_operation_records' faults);
// - the first rollback that fails ends the scan with its fault. Its record stays
//   "pending", so every later call meets the same fault until a person repairs the
//   files, and then completes the rollback.
Result<void> recover_pending_operations(const std::filesystem::path& config_dir,
                                        const CanonicalVault& vault);

}  // namespace qvl::core
