#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// The history tools. Both run inside the tool frame: the caller has checked the grant
// and the tool's rights, holds the vault's "operation" lock and has rolled back pending
// operations.

inline constexpr std::size_t kMaxListedOperations = 100;
inline constexpr std::string_view kRestoreNeedsManageMessage = "恢复目录和移动操作需要整理权限";
inline constexpr std::string_view kRestoreNotCommittedMessage = "只能恢复已提交操作";

// list_operations (no arguments): {"operations": [{"directories", "id", "operation",
// "paths", "status", "time"}...]} for the vault's records, newest first (by the record
// file's modification time, ties by identifier in byte order), at most
// kMaxListedOperations, so the operations an assistant or the user most likely wants to
// undo are always in it. `paths` are the changes' paths in record order, repeats kept;
// `time` is that modification time, when the record last changed state, in milliseconds
// since the Unix epoch.
// - no history folder: an empty list;
// - the folder or an entry cannot be listed or read: IO_ERROR;
// - a "*.json" entry that does not parse as a record: INVALID_RECORD "恢复记录损坏".
// Entries with any other extension are skipped.
Result<Json> list_operations(const std::filesystem::path& config_dir, const Access& access,
                             const CanonicalVault& vault, const Json& args);

// restore_operation {"operationId": text, "restoreId": text}: commits the inverse of the
// committed record "operationId" under the identifier "restoreId" and answers the commit
// result; a repeated call with the same "restoreId" is answered from its record.
// In order: "operationId" (required_string_arg); load_operation_record's faults; a
// record with moves, created or removed folders while the grant's `manage` is off:
// PERMISSION_DENIED kRestoreNeedsManageMessage; a record not "committed":
// INVALID_RECORD kRestoreNotCommittedMessage; "restoreId" (required_string_arg);
// commit_plan's faults (VERSION_CONFLICT when a file no longer holds what the operation
// wrote).
Result<Json> restore_operation(const std::filesystem::path& config_dir, const Access& access,
                               const CanonicalVault& vault, const Json& args);

}  // namespace qvl::core
