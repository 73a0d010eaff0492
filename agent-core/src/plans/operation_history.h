#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "plans/plan.h"

namespace qvl::core {

// The store of operation records: one record file "{id}.json" per operation identifier,
// in one folder per vault, "agent-history/{vault hash}" under the configuration folder.
// A record is only ever replaced by a newer version of itself; nothing removes records.
// Every function here is called while the vault's "operation" lock is held.

inline constexpr std::string_view kHistoryFolderName = "agent-history";
inline constexpr std::size_t kMaxOperationIdBytes = 100;
inline constexpr std::string_view kInvalidOperationIdMessage = "无效操作标识";
// The scans' message for a record file that cannot be used.
inline constexpr std::string_view kDamagedRecordMessage = "恢复记录损坏";
// A record that parses but holds a side that is not canonical Base64.
inline constexpr std::string_view kDamagedRecordDataMessage = "恢复数据损坏";

// ASCII letters, digits and "-", at most kMaxOperationIdBytes bytes. The empty text
// passes; the plan builder never stores a record under it.
bool is_valid_operation_id(std::string_view id);

// The vault's history folder. `vault` is canonical, so the folder bears the same name as
// the vault's lock files in every program. Touches nothing on disk.
std::filesystem::path history_dir(const std::filesystem::path& config_dir, const CanonicalVault& vault);

// The record file of `id`, after creating the history folder (0700, with missing parents).
// - `id` breaks the identifier rule (its characters are checked before its length):
//   INVALID_ARGUMENT kInvalidOperationIdMessage;
// - the folder cannot be made: IO_ERROR with the system's message.
Result<std::filesystem::path> operation_record_path(const std::filesystem::path& config_dir,
                                                    const CanonicalVault& vault, std::string_view id);

// The record stored under `id`, or none when, and only when, no file of that name exists.
// Every other failure is an answer of its own, so that a caller testing for a record never
// takes a damaged or unreadable one for a free identifier and writes over it:
// - operation_record_path's faults;
// - the file cannot be read (permissions, I/O, not a regular file): IO_ERROR with the
//   system's message;
// - it does not read as a record: INVALID_RECORD with the reader's message;
// - a `before` or `after` that is not canonical Base64: INVALID_RECORD
//   kDamagedRecordDataMessage.
Result<std::optional<Plan>> find_operation_record(const std::filesystem::path& config_dir,
                                                  const CanonicalVault& vault, std::string_view id);

// The record stored under `id`: find_operation_record with a missing file reported as
// IO_ERROR ("No such file or directory (os error 2)").
Result<Plan> load_operation_record(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                   std::string_view id);

// Stores `plan` as the record of `plan.id` in the record form, through write_atomic
// (file 0600), so a reader sees the previous version or the new one, whole.
// - A file under that name that find_operation_record cannot read is never replaced: its
//   fault is the answer, and the file stays for a person to look at.
// - It keeps the pending markers true: a "pending" plan gets its marker, durably, before
//   the record turns pending (a failure to write the marker is the answer, and the record
//   is not touched); any other status removes the marker after the record is written.
//   A marker that outlives its pending record (a crash, a removal that failed) costs the
//   next pending scan one load, which removes it.
Result<void> save_operation_record(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                   const Plan& plan);

// Pending markers: a small file "pending/{id}.pending" in the history folder, holding the
// identifier, for every record that may read "pending". They let the scan before each
// call read the few records that can need a rollback instead of the whole history.
// save_operation_record writes and removes them; commit, rollback and recovery need not
// call these two themselves.
std::filesystem::path pending_marker_dir(const std::filesystem::path& config_dir, const CanonicalVault& vault);
Result<void> write_pending_marker(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                  std::string_view id);
// Never fails: a marker that cannot be removed is found stale by the next scan.
void remove_pending_marker(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                           std::string_view id);

// The records that read "pending", sorted by identifier: what recovery must roll back
// before a call. Reads the marker folder and the marked records only, so its cost does
// not grow with the committed history. Markers whose record is missing or no longer
// pending are removed.
// When a marker is damaged (a name ending in ".pending" that is no identifier, not a
// regular file, unreadable, or not holding its identifier), or the marker folder's name
// is taken by a file, the whole history folder is read instead: every "*.json" record is
// parsed, each pending one gets a fresh marker, and the damaged markers are removed.
// - no history or no marker folder: nothing pending;
// - a folder or file that cannot be listed or read: IO_ERROR with the system's message;
// - a record to be examined that does not read as a record, has a side that is not
//   Base64, or names another identifier than its file: INVALID_RECORD
//   kDamagedRecordMessage.
Result<std::vector<Plan>> pending_operation_records(const std::filesystem::path& config_dir,
                                                    const CanonicalVault& vault);

}  // namespace qvl::core
