#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "base/json.h"
#include "file_lock.h"
#include "plans/commit_files.h"
#include "plans/plan.h"

namespace qvl::core {

// Committing a plan: the one road by which the agent core changes a vault. The caller
// holds the vault's "operation" lock for the whole call and has run
// recover_pending_operations under it; the commit itself also locks the vault's folder
// (lock_vault_folder), the one lock that writers of other configuration folders share.

inline constexpr std::string_view kGrantChangedMessage = "授权已撤销或改变，操作未提交";
inline constexpr std::string_view kPlanOutdatedMessage = "授权或笔记库已变化，请重新生成操作";
inline constexpr std::string_view kOperationIdReusedMessage = "操作标识已用于其他内容";
inline constexpr std::string_view kRecoveryRequiredMessage = "操作尚未恢复";
inline constexpr std::string_view kObservedChangedMessage =
    "链接影响范围已变化，请重新生成整理清单";
inline constexpr std::string_view kCategoryExistsMessage = "分类已存在";
inline constexpr std::string_view kCategoryChangedMessage = "待恢复分类已变化";
inline constexpr std::string_view kCategoryNotEmptyMessage = "分类中存在后续文件，不能删除";

// "{path} 已变化，不能覆盖": a change's target no longer holds its `before`.
std::string target_changed_message(std::string_view path);

// Commits `plan` to `vault` (canonical) under the grant generation `generation` that the
// caller read, and answers the commit result {"moves", "operationId", "paths", "status":
// "committed", "warnings"}, which the committed record keeps in `result`.
//
// In this order, the first failure ending the call:
// 1. the grant (load_access's failure) must be enabled with `generation`, else
//    PERMISSION_DENIED kGrantChangedMessage; the plan must be made under `generation`
//    for `vault`, else PERMISSION_DENIED kPlanOutdatedMessage;
// 2. a record already stored under the plan's id: "rolled_back" holds nothing committed
//    and is committed over whatever its fingerprint; otherwise another fingerprint gives
//    OPERATION_ID_REUSED (before any file of the vault is looked at); a committed one is
//    answered with its stored result and nothing else is checked or written; "pending"
//    gives RECOVERY_REQUIRED kRecoveryRequiredMessage; "planned" is committed over. Only a missing record file counts as none: a record that cannot be
//    read or does not read as a record is find_operation_record's fault and stays as it
//    is, so no recovery data is ever written over;
// 3. check_plan_current; the `observed` notes (VERSION_CONFLICT kObservedChangedMessage
//    when the vault's notes are not the observed ones, list_vault_notes' failure); each
//    category to create must not exist (TARGET_EXISTS kCategoryExistsMessage); each to
//    remove must be a folder (VERSION_CONFLICT kCategoryChangedMessage) holding nothing
//    but notes the plan deletes and categories it removes too (VERSION_CONFLICT
//    kCategoryNotEmptyMessage);
// 4. every side must be canonical Base64, else INVALID_RECORD "恢复记录损坏" with nothing
//    written: a record the store cannot read back could never be marked rolled back;
// 5. the plan is stored as "pending" before the first file is touched (the write-ahead
//    record), then apply_plan_files. When a step fails, the plan is rolled back at once:
//    the step's fault is the answer when the rollback succeeds (the record then reads
//    "rolled_back" and the id may be committed again), the rollback's fault when it does
//    not (the record stays "pending" for recover_pending_operations);
// 6. the record is stored as "committed" with the result; if that fails the fault is the
//    answer and the record stays "pending", so the next recovery rolls the plan back.
// Path rule, grant, listing and record-store faults are passed on unchanged.
Result<Json> commit_plan(const std::filesystem::path& config_dir, std::string_view generation,
                         const CanonicalVault& vault, Plan plan, CommitFiles& files = system_commit_files());

// The exclusive lock on the vault's folder itself (sys::lock_folder), waited for. A
// commit holds it from its first check to its last write, and recovery while it rolls
// back, so writers that share no configuration folder still take turns. IO_ERROR when
// the folder cannot be opened or locked.
Result<sys::FileLock> lock_vault_folder(const CanonicalVault& vault);

// Whether every change's target still holds its `before`: nothing at the name for a null
// `before`, a regular file with exactly those bytes otherwise. The first that does not
// gives VERSION_CONFLICT target_changed_message(path); resolve_change_path's faults and
// read failures (IO_ERROR) are passed on.
Result<void> check_plan_current(const std::filesystem::path& config_dir,
                                const CanonicalVault& vault, const std::vector<Change>& changes);

// Whether any of `notes` (vault-relative, as list_vault_notes answers them) cannot be
// resolved or read, is missing from `observed`, or no longer hashes (sha256_hex) to its
// entry there. With the count of notes equal to the count of entries, false means the
// vault's notes are exactly the observed ones.
bool observed_notes_changed(const std::vector<std::string>& notes, const CanonicalVault& vault,
                            const PathMap& observed);

// The file step of a commit: creates `directories` in order (with missing parents), then
// writes each change's `after` (write_atomic) or removes its target (a target already gone
// is skipped), in change order, then removes `remove_directories` from the last to the
// first, each of which must be empty by then. The source of one of `moves` is removed
// only after every other change, and the note written at its destination gets the mode
// the source has. Every step goes through `files`, beneath the
// vault. A side that is not Base64 gives INVALID_RECORD "恢复记录损坏"; file-system
// failures are IO_ERROR. What was done before a failure stays done: undoing it is
// roll_back_operation's work.
Result<void> apply_plan_files(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                              const std::vector<Change>& changes,
                              const std::vector<std::string>& directories,
                              const std::vector<std::string>& remove_directories, const PathMap& moves,
                              CommitFiles& files = system_commit_files());

}  // namespace qvl::core
