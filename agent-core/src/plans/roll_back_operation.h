#pragma once

#include <filesystem>
#include <string_view>

#include "base/fault.h"
#include "plans/commit_files.h"
#include "plans/plan.h"
#include "vault/canonical_vault.h"

namespace qvl::core {

inline constexpr std::string_view kRecoveryConflictMessage =
    "文件已被其他程序修改，保留恢复记录，请人工检查";
inline constexpr std::string_view kCategoryKeptMessage = "新分类有其他文件，保留恢复记录";

// Undoes `plan` on `vault` and stores its record as "rolled_back". Run under the vault's
// "operation" lock and its folder lock, by a commit whose file step failed and by
// recover_pending_operations. Every step goes through `files`, beneath the vault.
//
// The plan may have been applied in part, in full or not at all, so every file is judged
// by what it holds now, and a file that holds neither side is someone else's work, never
// overwritten:
// 1. the categories the plan removes are made again (with missing parents);
// 2. the writer's own temporary files (is_write_temp_name) are removed from every folder
//    the plan wrote in or created, so a commit killed mid-write leaves none behind and
//    none keeps a category of the plan from going;
// 3. each change, from the last to the first: a target already holding `before` (nothing
//    there for a null `before`) is left as it is; one holding `after` gets `before` back,
//    or is removed when `before` is null; a missing target gets `before` back (the mode of
//    the moved copy when it is a move's source); an empty folder the plan itself created
//    where `before` must come back is removed first, one where nothing must be is left
//    for step 4; a name too long to exist counts as missing; anything else (other bytes, a
//    folder or link at the name) is RECOVERY_CONFLICT kRecoveryConflictMessage;
// 4. the categories the plan created are removed, the last first, when they are there;
//    one that is not an empty folder gives RECOVERY_CONFLICT kCategoryKeptMessage;
// 5. the record is stored as "rolled_back"; the save's result is the answer.
// A step that fails does not stop the others: every file that can be put back is, and the
// first failure is the answer. The stored record then stays as it was (for a commit,
// "pending"), so the rollback is tried again by the next recovery, which finds the files
// already restored and leaves them alone. A `before` that is not Base64 gives
// INVALID_RECORD "恢复记录损坏"; path rule faults are passed on; other file-system
// failures are IO_ERROR.
Result<void> roll_back_operation(const std::filesystem::path& config_dir, const CanonicalVault& vault, Plan plan,
                                 CommitFiles& files = system_commit_files());

// Whether the vault already holds everything `plan` had before it: each change's target
// holds `before` (nothing for a null one) and no category the plan created is there. A
// vault for which this holds is consistent even while the record cannot be marked
// rolled back. Read failures are IO_ERROR.
Result<bool> operation_undone(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                              const Plan& plan);

}  // namespace qvl::core
