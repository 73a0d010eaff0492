#pragma once

#include <filesystem>

#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "plans/commit_files.h"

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
// - the rollbacks run under the vault's folder lock (lock_vault_folder);
// - the first rollback that fails ends the scan with its fault, after it restored every
//   file it could. Its record stays "pending", so every later change meets the same fault
//   until the condition clears or a person repairs the files, and then completes the
//   rollback.
Result<void> recover_pending_operations(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                        CommitFiles& files = system_commit_files());

// Whether every pending record's files already hold what they held before
// (operation_undone): the vault is then consistent, and a call that changes nothing may
// go on although a record could not yet be marked rolled back. The record store's and
// read faults are passed on.
Result<bool> pending_operations_undone(const std::filesystem::path& config_dir, const CanonicalVault& vault);

}  // namespace qvl::core
