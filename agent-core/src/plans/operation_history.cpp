#include "plans/operation_history.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "remove_entry.h"
#include "base/base64.h"
#include "create_folders.h"
#include "directory_handle.h"
#include "regular_file.h"
#include "vault/vault_hash.h"
#include "vault/write_atomic.h"

namespace qvl::core {
namespace {

constexpr std::string_view kRecordExtension = ".json";
constexpr std::string_view kMarkerExtension = ".pending";
constexpr std::string_view kMarkerFolderName = "pending";

bool is_id_character(char c) {
  return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

Fault damaged_record() { return new_fault(kInvalidRecord, kDamagedRecordMessage); }

bool sides_decode(const Plan& plan) {
  for (const auto& change : plan.changes) {
    if (change.before && !base64_decode(*change.before)) return false;
    if (change.after && !base64_decode(*change.after)) return false;
  }
  return true;
}

// The bytes of a file, none when it does not exist.
Result<std::optional<std::string>> read_if_present(const std::filesystem::path& file) {
  std::string bytes;
  auto read = sys::read_regular_file(file, bytes);
  if (!read) {
    if (read.error().code == ENOENT) return std::nullopt;
    return std::unexpected(io_fault(read.error()));
  }
  // A FIFO or device under a record's name is never read, and never taken for no file.
  if (!*read) return std::unexpected(io_fault(EINVAL));
  return std::optional<std::string>(std::move(bytes));
}

// A record file as find_operation_record reads it.
Result<std::optional<Plan>> read_record(const std::filesystem::path& file) {
  auto bytes = read_if_present(file);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::optional<Plan>();
  auto plan = parse_plan(**bytes);
  if (!plan) return fail(kInvalidRecord, plan.error());
  if (!sides_decode(*plan)) return fail(kInvalidRecord, kDamagedRecordDataMessage);
  return std::optional<Plan>(std::move(*plan));
}

std::filesystem::path marker_path(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                  std::string_view id) {
  return pending_marker_dir(config_dir, vault) / (std::string(id) + std::string(kMarkerExtension));
}

// Whether the folder entry is a sound marker; its identifier when it is.
std::optional<std::string> sound_marker(const std::filesystem::path& folder, const sys::DirectoryEntry& entry) {
  std::string_view name = entry.name;
  std::string id(name.substr(0, name.size() - kMarkerExtension.size()));
  if (!is_valid_operation_id(id) || entry.kind != sys::EntryKind::regular) return std::nullopt;
  std::string bytes;
  auto read = sys::read_regular_file(folder / entry.name, bytes);
  if (!read || !*read || bytes != id) return std::nullopt;
  return id;
}

bool by_id(const Plan& a, const Plan& b) { return a.id < b.id; }

// The fallback when the markers cannot be trusted: every record of the history folder.
Result<std::vector<Plan>> scan_whole_history(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                             const std::vector<std::string>& damaged_markers) {
  std::filesystem::path folder = history_dir(config_dir, vault);
  auto handle = sys::DirectoryHandle::open(folder);
  if (!handle) {
    if (handle.error().code == ENOENT) return std::vector<Plan>{};
    return std::unexpected(io_fault(handle.error()));
  }
  auto entries = handle->entries();
  if (!entries) return std::unexpected(io_fault(entries.error()));

  std::vector<Plan> pending;
  for (const auto& entry : *entries) {
    std::filesystem::path name(entry.name);
    // extension(), not a suffix test: ".json" alone is a hidden name without one.
    if (name.extension() != kRecordExtension) continue;
    // Only regular files are records: a folder or FIFO under a record's name is no
    // operation, and must not make every call fail.
    if (entry.kind != sys::EntryKind::regular) continue;
    auto bytes = read_if_present(folder / name);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) continue;  // gone since the listing
    auto plan = parse_plan(**bytes);
    if (!plan) return std::unexpected(damaged_record());
    if (plan->status != PlanStatus::Pending) continue;
    if (plan->id != name.stem().native() || !sides_decode(*plan)) return std::unexpected(damaged_record());
    pending.push_back(std::move(*plan));
  }
  std::sort(pending.begin(), pending.end(), by_id);

  // Repair the markers so the next call is cheap again: first a marker for every pending
  // record, and only then away with the damaged ones.
  for (const auto& plan : pending) {
    if (auto marked = write_pending_marker(config_dir, vault, plan.id); !marked) {
      return std::unexpected(marked.error());
    }
  }
  std::filesystem::path markers = pending_marker_dir(config_dir, vault);
  for (const auto& name : damaged_markers) {
    (void)sys::remove_entry(markers / name);  // a non-empty folder stays, and so does the fallback
  }
  return pending;
}

}  // namespace

bool is_valid_operation_id(std::string_view id) {
  if (!std::all_of(id.begin(), id.end(), is_id_character)) return false;
  return id.size() <= kMaxOperationIdBytes;
}

std::filesystem::path history_dir(const std::filesystem::path& config_dir, const CanonicalVault& vault) {
  return config_dir / kHistoryFolderName / vault_hash(vault);
}

Result<std::filesystem::path> operation_record_path(const std::filesystem::path& config_dir,
                                                    const CanonicalVault& vault, std::string_view id) {
  if (!is_valid_operation_id(id)) return fail(kInvalidArgument, kInvalidOperationIdMessage);
  std::filesystem::path folder = history_dir(config_dir, vault);
  if (auto made = sys::create_folders(folder, 0700); !made) return std::unexpected(io_fault(made.error()));
  return folder / (std::string(id) + std::string(kRecordExtension));
}

Result<std::optional<Plan>> find_operation_record(const std::filesystem::path& config_dir,
                                                  const CanonicalVault& vault, std::string_view id) {
  auto path = operation_record_path(config_dir, vault, id);
  if (!path) return std::unexpected(path.error());
  return read_record(*path);
}

Result<Plan> load_operation_record(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                   std::string_view id) {
  auto found = find_operation_record(config_dir, vault, id);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(io_fault(ENOENT));
  return std::move(**found);
}

Result<void> save_operation_record(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                   const Plan& plan) {
  // Reading what is there first is what keeps a damaged or unreadable record, the only
  // trace of some operation, from being replaced by a caller that took it for absent.
  auto path = operation_record_path(config_dir, vault, plan.id);
  if (!path) return std::unexpected(path.error());
  if (auto existing = read_record(*path); !existing) return std::unexpected(existing.error());

  bool pending = plan.status == PlanStatus::Pending;
  if (pending) {
    if (auto marked = write_pending_marker(config_dir, vault, plan.id); !marked) {
      return std::unexpected(marked.error());
    }
  }
  if (auto written = write_atomic(*path, plan_record_text(plan), FileMode::kPrivate); !written) {
    return std::unexpected(written.error());
  }
  if (!pending) remove_pending_marker(config_dir, vault, plan.id);
  return {};
}

std::filesystem::path pending_marker_dir(const std::filesystem::path& config_dir, const CanonicalVault& vault) {
  return history_dir(config_dir, vault) / kMarkerFolderName;
}

Result<void> write_pending_marker(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                  std::string_view id) {
  if (!is_valid_operation_id(id)) return fail(kInvalidArgument, kInvalidOperationIdMessage);
  // write_atomic flushes the marker and its folder before it returns, so the marker is
  // on the disk before the record that it announces can turn pending.
  return write_atomic(marker_path(config_dir, vault, id), id, FileMode::kPrivate);
}

void remove_pending_marker(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                           std::string_view id) {
  if (!is_valid_operation_id(id)) return;
  (void)sys::remove_entry(marker_path(config_dir, vault, id));
}

Result<std::vector<Plan>> pending_operation_records(const std::filesystem::path& config_dir,
                                                    const CanonicalVault& vault) {
  std::filesystem::path folder = pending_marker_dir(config_dir, vault);
  auto handle = sys::DirectoryHandle::open(folder);
  if (!handle) {
    if (handle.error().code == ENOENT) return std::vector<Plan>{};
    if (handle.error().code == ENOTDIR) return scan_whole_history(config_dir, vault, {});
    return std::unexpected(io_fault(handle.error()));
  }
  auto entries = handle->entries();
  if (!entries) return std::unexpected(io_fault(entries.error()));

  std::vector<std::string> ids;
  std::vector<std::string> damaged;
  for (const auto& entry : *entries) {
    // Other names (a temporary file of an interrupted marker write) are no markers: the
    // marker is in place before its record turns pending, so nothing is lost there.
    if (!entry.name.ends_with(kMarkerExtension)) continue;
    if (auto id = sound_marker(folder, entry)) {
      ids.push_back(std::move(*id));
    } else {
      damaged.push_back(entry.name);
    }
  }
  if (!damaged.empty()) return scan_whole_history(config_dir, vault, damaged);
  std::sort(ids.begin(), ids.end());

  std::vector<Plan> pending;
  for (const auto& id : ids) {
    auto found = find_operation_record(config_dir, vault, id);
    if (!found) {
      if (found.error().code == kInvalidRecord) return std::unexpected(damaged_record());
      return std::unexpected(found.error());
    }
    if (!*found || (*found)->status != PlanStatus::Pending) {
      remove_pending_marker(config_dir, vault, id);
      continue;
    }
    if ((*found)->id != id) return std::unexpected(damaged_record());
    pending.push_back(std::move(**found));
  }
  return pending;
}

}  // namespace qvl::core
