#pragma once

#include <filesystem>
#include <string_view>

#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "plans/plan.h"

namespace qvl::core {

inline constexpr std::string_view kRecoveryConflictMessage =
    "文件已被其他程序修改，保留恢复记录，请人工检查";
inline constexpr std::string_view kCategoryKeptMessage = "新分类有其他文件，保留恢复记录";

// Undoes `plan` on `vault` and stores its record as "rolled_back". Run under the vault's
// "operation" lock, by a commit whose file step failed and by recover_pending_operations.
//
// The plan may have been applied in part, in full or not at all, so every file is judged
// by what it holds now, and a file that holds neither side is someone else's work, never
// overwritten:
// 1. the categories the plan removes are made again (with missing parents);
// 2. each change, from the last to the first: a target holding `before` gets `before`
//    written again; one holding `after` gets `before` back, or is removed when `before`
//    is null; a missing target gets `before` back when the plan created nothing there
//    (`after` null) and is left missing when `before` is null; anything else (other
//    bytes, a folder or link at the name, a file the plan rewrote gone) is
//    RECOVERY_CONFLICT kRecoveryConflictMessage;
// 3. the categories the plan created are removed, the last first, when they are there;
//    one that is not an empty folder gives RECOVERY_CONFLICT kCategoryKeptMessage;
// 4. the record is stored as "rolled_back"; the save's result is the answer.
// A failure before step 4 leaves the stored record as it was (for a commit, "pending"),
// so the rollback is tried again, from the start, by the next recovery; writing `before`
// over a file that already holds it makes that repetition safe. A `before` that is not
// Base64 gives INVALID_RECORD "恢复记录损坏"; path rule faults are passed on; other
// file-system failures are IO_ERROR.
Result<void> roll_back_operation(const std::filesystem::path& config_dir,
                                 const CanonicalVault& vault, Plan plan);

}  // namespace qvl::core
