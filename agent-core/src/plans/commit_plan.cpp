#include "plans/commit_plan.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "vault/access.h"
#include "base/base64.h"
#include "vault/resolve_change_path.h"
#include "directory_handle.h"
#include "file_lock.h"
#include "plans/operation_history.h"
#include "plans/plan_file_steps.h"
#include "plans/plan_preview.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "plans/roll_back_operation.h"
#include "base/sha256.h"
#include "vault/vault_walk.h"

namespace qvl::core {
namespace {

// A stored record under the plan's id decides whether the commit goes on (none), is
// answered at once (the stored result) or is refused.
Result<std::optional<Json>> check_stored_record(const std::filesystem::path& config_dir,
                                                const CanonicalVault& vault, const Plan& plan) {
  auto stored = find_operation_record(config_dir, vault, plan.id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<Json>();
  const Plan& record = **stored;
  // A rolled-back record holds nothing committed, so a retry under its id runs afresh.
  if (record.status == PlanStatus::RolledBack) return std::optional<Json>();
  if (record.fingerprint != plan.fingerprint)
    return fail(kOperationIdReused, kOperationIdReusedMessage);
  switch (record.status) {
    case PlanStatus::Committed:
      return std::optional<Json>(record.result);
    case PlanStatus::Planned:
    case PlanStatus::RolledBack:
      return std::optional<Json>();
    case PlanStatus::Pending:
      break;
  }
  return fail(kRecoveryRequired, kRecoveryRequiredMessage);
}

Result<void> check_observed(const CanonicalVault& vault, const PathMap& observed) {
  if (observed.empty()) return {};
  auto notes = list_vault_notes(vault);
  if (!notes) return std::unexpected(notes.error());
  if (notes->size() != observed.size() || observed_notes_changed(*notes, vault, observed)) {
    return fail(kVersionConflict, kObservedChangedMessage);
  }
  return {};
}

Result<void> check_new_categories(const CanonicalVault& vault, const sys::DirectoryHandle& root,
                                  const std::vector<std::string>& directories) {
  for (const auto& directory : directories) {
    auto resolved = resolve_relative_path(vault, directory);
    if (!resolved) return std::unexpected(resolved.error());
    auto state = folder_state(root, resolved->relative);
    if (!state) return std::unexpected(state.error());
    if (*state != FolderState::kAbsent) return fail(kTargetExists, kCategoryExistsMessage);
  }
  return {};
}

// Each category to remove must hold only what the plan takes away with it: notes it
// deletes and categories it removes as well.
Result<void> check_removed_categories(const CanonicalVault& vault, const sys::DirectoryHandle& root,
                                      const std::vector<Change>& changes,
                                      const std::vector<std::string>& remove_directories) {
  std::set<std::string> allowed;
  for (const auto& change : changes) {
    if (!change.after) allowed.insert(change.path);
  }
  for (const auto& directory : remove_directories) {
    allowed.insert(directory);
    if (auto normalised = normalise_relative_path(directory)) allowed.insert(*normalised);
  }

  for (const auto& directory : remove_directories) {
    auto resolved = resolve_relative_path(vault, directory);
    if (!resolved) return std::unexpected(resolved.error());
    auto state = folder_state(root, resolved->relative);
    if (!state) return std::unexpected(state.error());
    if (*state != FolderState::kFolder) return fail(kVersionConflict, kCategoryChangedMessage);

    auto folder = root.open_beneath(resolved->relative);
    if (!folder) return std::unexpected(io_fault(folder.error()));
    auto entries = folder->entries();
    if (!entries) return std::unexpected(io_fault(entries.error()));
    for (const auto& entry : *entries) {
      if (!allowed.contains(resolved->relative + "/" + entry.name)) {
        return fail(kVersionConflict, kCategoryNotEmptyMessage);
      }
    }
  }
  return {};
}

// A side that does not decode would fail its step only after the pending record holds
// it, and the record store refuses to replace a record it cannot read back, so the
// rollback could never mark it done and every later call would stop at it.
Result<void> check_sides_decode(const std::vector<Change>& changes) {
  for (const auto& change : changes) {
    for (const auto& side : {change.before, change.after}) {
      if (side && !base64_decode(*side)) return fail(kInvalidRecord, kDamagedRecordMessage);
    }
  }
  return {};
}

Json commit_result(const CanonicalVault& vault, const Plan& plan) {
  Json moves = Json::object();
  for (const auto& [from, to] : plan.moves) moves[from] = to;
  Json warnings = Json::array();
  for (const auto& warning : plan.warnings) warnings.push_back(warning);
  Json result = Json::object();
  result["moves"] = std::move(moves);
  result["operationId"] = plan.id;
  result["paths"] = commit_paths(vault.path(), plan.changes);
  result["status"] = "committed";
  result["warnings"] = std::move(warnings);
  return result;
}

}  // namespace

std::string target_changed_message(std::string_view path) {
  return std::string(path) + " 已变化，不能覆盖";
}

Result<sys::FileLock> lock_vault_folder(const CanonicalVault& vault) {
  auto locked = sys::lock_folder(vault.path());
  if (!locked) return std::unexpected(io_fault(locked.error()));
  return std::move(*locked);
}

Result<Json> commit_plan(const std::filesystem::path& config_dir, std::string_view generation,
                         const CanonicalVault& vault, Plan plan, CommitFiles& files) {
  auto access = load_access(config_dir);
  if (!access) return std::unexpected(access.error());
  if (!access->enabled || access->generation != generation) {
    return fail(kPermissionDenied, kGrantChangedMessage);
  }
  if (plan.generation != generation || plan.vault != vault.text()) {
    return fail(kPermissionDenied, kPlanOutdatedMessage);
  }

  // Held from the first look at the files to the last write: a writer working from
  // another configuration folder never meets this one's operation lock, but it meets
  // this one.
  auto folder_lock = lock_vault_folder(vault);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  auto root = open_vault_folder(vault);
  if (!root) return std::unexpected(root.error());

  auto stored = check_stored_record(config_dir, vault, plan);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move(**stored);

  if (auto current = check_plan_current(config_dir, vault, plan.changes); !current) {
    return std::unexpected(current.error());
  }
  if (auto observed = check_observed(vault, plan.observed); !observed)
    return std::unexpected(observed.error());
  if (auto created = check_new_categories(vault, *root, plan.directories); !created) {
    return std::unexpected(created.error());
  }
  if (auto removed = check_removed_categories(vault, *root, plan.changes, plan.remove_directories);
      !removed) {
    return std::unexpected(removed.error());
  }
  if (auto decodes = check_sides_decode(plan.changes); !decodes)
    return std::unexpected(decodes.error());

  // From here on the record on disk is the only thing that can undo a half-done commit,
  // so it must be there, pending, before the first file is touched.
  plan.status = PlanStatus::Pending;
  if (auto saved = save_operation_record(config_dir, vault, plan); !saved)
    return std::unexpected(saved.error());

  if (auto applied = apply_plan_files(config_dir, vault, plan.changes, plan.directories,
                                      plan.remove_directories, plan.moves, files);
      !applied) {
    if (auto undone = roll_back_operation(config_dir, vault, std::move(plan), files); !undone)
      return std::unexpected(undone.error());
    return std::unexpected(applied.error());
  }

  Json result = commit_result(vault, plan);
  plan.result = result;
  plan.status = PlanStatus::Committed;
  if (auto saved = save_operation_record(config_dir, vault, plan); !saved)
    return std::unexpected(saved.error());
  return result;
}

Result<void> check_plan_current(const std::filesystem::path& config_dir,
                                const CanonicalVault& vault, const std::vector<Change>& changes) {
  for (const auto& change : changes) {
    auto target = place_of_change(config_dir, vault, change.path);
    if (!target) return std::unexpected(target.error());
    auto content = read_change_target(*target);
    if (!content) return std::unexpected(content.error());
    bool current =
        content->present ? (change.before && content->base64 == change.before) : !change.before;
    if (!current) return fail(kVersionConflict, target_changed_message(change.path));
  }
  return {};
}

bool observed_notes_changed(const std::vector<std::string>& notes, const CanonicalVault& vault,
                            const PathMap& observed) {
  std::string bytes;
  for (const auto& note : notes) {
    auto resolved = resolve_relative_path(vault, note);
    if (!resolved) return true;
    auto read = sys::read_regular_file(resolved->full, bytes);
    if (!read || !*read) return true;
    auto entry = observed.find(note);
    if (entry == observed.end() || entry->second != sha256_hex(bytes)) return true;
  }
  return false;
}

Result<void> apply_plan_files(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                              const std::vector<Change>& changes,
                              const std::vector<std::string>& directories,
                              const std::vector<std::string>& remove_directories, const PathMap& moves,
                              CommitFiles& files) {
  auto root = open_vault_folder(vault);
  if (!root) return std::unexpected(root.error());

  // A moved note is removed at its old name and written anew at the new one, in whichever
  // order the paths sort, so its mode is read before the first step.
  std::map<std::string, unsigned> moved_modes;
  for (const auto& [from, to] : moves) {
    auto source = place_of_change(config_dir, vault, from);
    if (!source) return std::unexpected(source.error());
    auto mode = target_mode(*source);
    if (!mode) return std::unexpected(mode.error());
    if (*mode) moved_modes[to] = **mode;
  }

  for (const auto& directory : directories) {
    auto resolved = resolve_relative_path(vault, directory);
    if (!resolved) return std::unexpected(resolved.error());
    if (auto made = make_category(files, *root, resolved->relative); !made) return std::unexpected(made.error());
  }

  // A moved note's source goes only once its copy is written: until then the note, and
  // its mode, which no record holds, are on the disk at least once.
  std::vector<const Change*> sources;
  for (const Change& change : changes) {
    if (!change.after && moves.contains(change.path)) {
      sources.push_back(&change);
      continue;
    }
    auto target = place_of_change(config_dir, vault, change.path);
    if (!target) return std::unexpected(target.error());
    std::optional<unsigned> mode;
    if (auto moved = moved_modes.find(change.path); moved != moved_modes.end()) mode = moved->second;
    auto done = change.after ? write_change_side(files, *target, *change.after, mode)
                             : remove_change_target(files, *target);
    if (!done) return std::unexpected(done.error());
  }
  for (const Change* source : sources) {
    auto target = place_of_change(config_dir, vault, source->path);
    if (!target) return std::unexpected(target.error());
    if (auto done = remove_change_target(files, *target); !done) return std::unexpected(done.error());
  }

  for (auto it = remove_directories.rbegin(); it != remove_directories.rend(); ++it) {
    auto resolved = resolve_relative_path(vault, *it);
    if (!resolved) return std::unexpected(resolved.error());
    if (auto removed = remove_empty_category(files, *root, resolved->relative); !removed)
      return std::unexpected(removed.error());
  }
  return {};
}

}  // namespace qvl::core
