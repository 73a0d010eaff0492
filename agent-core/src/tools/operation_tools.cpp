/*
 * Implements the two history tools over the vault's record folder. list_operations enumerates
 * regular "*.json" entries through a directory handle, turns each into a summary with list_record,
 * then sorts and truncates the summaries. restore_operation loads one record, checks the grant's
 * rights and the record's status, and hands its inverse_plan to commit_plan. An unreadable or
 * damaged record fails the whole listing; it is not skipped.
 */
#include "tools/operation_tools.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "entry_status.h"
#include "plans/commit_plan.h"
#include "directory_handle.h"
#include "plans/inverse_plan.h"
#include "plans/operation_history.h"
#include "plans/plan.h"
#include "regular_file.h"
#include "base/required_string_arg.h"

namespace qvl::core {

namespace {

// Keeps the sort keys next to the finished JSON item, so the list can be ordered and cut without
// parsing records again.
struct ListedOperation {
  std::filesystem::file_time_type modified;
  std::string id;
  Json item;
};

// Milliseconds since the Unix epoch: a number any reader turns into its own local time.
std::int64_t milliseconds_since_epoch(std::filesystem::file_time_type modified) {
  // file_clock's epoch is implementation-defined, so the time is converted to the system clock
  // before the milliseconds are counted.
  auto system = std::chrono::file_clock::to_sys(modified);
  return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

Json operation_item(const Plan& record, std::filesystem::file_time_type modified) {
  Json paths = Json::array();
  for (const auto& change : record.changes) paths.push_back(change.path);
  Json directories = Json::array();
  for (const auto& folder : record.directories) directories.push_back(folder);
  return Json{{"directories", std::move(directories)},
              {"id", record.id},
              {"operation", record.operation},
              {"paths", std::move(paths)},
              {"status", std::string(plan_status_text(record.status))},
              {"time", milliseconds_since_epoch(modified)}};
}

Result<ListedOperation> list_record(const std::filesystem::path& file) {
  std::string text;
  auto read = sys::read_regular_file(file, text);
  if (!read) return std::unexpected(io_fault(read.error()));
  // A name that read_regular_file finds to be no regular file, such as one replaced after the
  // listing, becomes an IO fault with EISDIR.
  if (!*read) return std::unexpected(io_fault(EISDIR));
  auto record = parse_plan(text);
  if (!record) return fail(kInvalidRecord, kDamagedRecordMessage);
  auto modified = sys::modified_time(file);
  if (!modified) return std::unexpected(io_fault(modified.error()));
  return ListedOperation{*modified, record->id, operation_item(*record, *modified)};
}

}  // namespace

Result<Json> list_operations(const std::filesystem::path& config_dir, const Access&,
                             const CanonicalVault& vault, const Json&) {
  std::filesystem::path folder = history_dir(config_dir, vault);
  Json result{{"operations", Json::array()}};
  auto handle = sys::DirectoryHandle::open(folder);
  if (!handle) {
    // A missing history folder answers the empty list; any other failure to open it is an IO
    // fault.
    if (handle.error().code == ENOENT) return result;
    return std::unexpected(io_fault(handle.error()));
  }
  auto entries = handle->entries();
  if (!entries) return std::unexpected(io_fault(entries.error()));

  std::vector<ListedOperation> listed;
  for (const auto& entry : *entries) {
    if (std::filesystem::path(entry.name).extension() != ".json") continue;
    // A folder or FIFO under a record's name is no operation (and never opened).
    if (entry.kind != sys::EntryKind::regular) continue;
    auto operation = list_record(folder / entry.name);
    if (!operation) return std::unexpected(operation.error());
    listed.push_back(std::move(*operation));
  }
  // Newest first before the cut, so that the operations most worth undoing stay listed
  // however long the history grows.
  std::stable_sort(listed.begin(), listed.end(), [](const ListedOperation& a, const ListedOperation& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    // The identifier tie-break makes the order total, so records that share a timestamp are listed
    // the same way on every call.
    return a.id < b.id;
  });
  // With 130 records, for example, the 100 newest are kept; the older records stay on disk and are
  // only left out of the list.
  if (listed.size() > kMaxListedOperations) listed.resize(kMaxListedOperations);
  for (auto& operation : listed) result["operations"].push_back(std::move(operation.item));
  return result;
}

Result<Json> restore_operation(const std::filesystem::path& config_dir, const Access& access,
                               const CanonicalVault& vault, const Json& args) {
  auto operation_id = required_string_arg(args, "operationId");
  if (!operation_id) return std::unexpected(operation_id.error());
  auto record = load_operation_record(config_dir, vault, *operation_id);
  if (!record) return std::unexpected(record.error());
  // Moves and folder changes reshape the vault, so undoing them needs the manage right; a record
  // that holds only note changes restores without it.
  bool reshapes_vault =
      !record->moves.empty() || !record->directories.empty() || !record->remove_directories.empty();
  if (reshapes_vault && !access.manage) return fail(kPermissionDenied, kRestoreNeedsManageMessage);
  if (record->status != PlanStatus::Committed) return fail(kInvalidRecord, kRestoreNotCommittedMessage);
  auto restore_id = required_string_arg(args, "restoreId");
  if (!restore_id) return std::unexpected(restore_id.error());
  // The inverse plan and commit_plan both take the current grant's generation, so the restore is
  // recorded under the grant in force for this call.
  return commit_plan(config_dir, access.generation, vault,
                     inverse_plan(*record, std::move(*restore_id), access.generation));
}

}  // namespace qvl::core
