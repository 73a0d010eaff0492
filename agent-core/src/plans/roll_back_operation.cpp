#include "plans/roll_back_operation.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "plans/operation_history.h"
#include "plans/plan_file_steps.h"
#include "plans/plan_shape.h"
#include "vault/relative_path.h"
#include "vault/resolve_change_path.h"

namespace qvl::core {
namespace {

// The first fault of a rollback that goes on past each one.
class FirstFault {
 public:
  void note(Result<void> step) {
    if (!step && !fault_) fault_ = std::move(step.error());
  }
  void note_fault(Fault fault) {
    if (!fault_) fault_ = std::move(fault);
  }
  const std::optional<Fault>& fault() const { return fault_; }

 private:
  std::optional<Fault> fault_;
};

struct Rollback {
  const std::filesystem::path& config_dir;
  const CanonicalVault& vault;
  const Plan& plan;
  CommitFiles& files;
  const sys::DirectoryHandle& root;
  std::set<std::string> created;             // the plan's categories, normalised
  std::map<std::string, unsigned> modes;     // a moved note's source to the mode it has now

  bool made_by_plan(const std::string& relative) const { return created.contains(relative); }

  // A folder the plan made where a note is to come back is taken away when it is empty;
  // anything in it belongs to someone and keeps it.
  Result<void> clear_own_folder(const ChangePlace& place) {
    if (!made_by_plan(place.relative)) return fail(kRecoveryConflict, kRecoveryConflictMessage);
    if (!files.remove_folder(place.root, place.relative)) return fail(kRecoveryConflict, kCategoryKeptMessage);
    return {};
  }

  Result<void> restore(const Change& change) {
    auto target = place_of_change(config_dir, vault, change.path);
    if (!target) {
      // A name too long for the file system never came into being.
      if (!change.before && !change.path.starts_with(kExternalPrefix) && exceeds_name_limits(vault, change.path))
        return {};
      return std::unexpected(target.error());
    }
    auto content = read_change_target(*target);
    if (!content) return std::unexpected(content.error());

    std::optional<unsigned> mode;
    if (auto moved = modes.find(target->relative); moved != modes.end()) mode = moved->second;

    if (!content->present) {
      if (change.before) return write_change_side(files, *target, *change.before, mode);
      return {};
    }
    // Already as it was: touching it again could only fail (a read-only folder, a full
    // disk) and stop the rollback of the files that still need it.
    if (content->base64 && content->base64 == change.before) return {};
    if (content->base64 && change.after && content->base64 == change.after) {
      return change.before ? write_change_side(files, *target, *change.before) : remove_change_target(files, *target);
    }
    if (content->folder && !target->relative.empty() && !change.path.starts_with(kExternalPrefix)) {
      if (!change.before) {
        if (made_by_plan(target->relative)) return {};  // taken away with the plan's folders
        return fail(kRecoveryConflict, kRecoveryConflictMessage);
      }
      if (auto cleared = clear_own_folder(*target); !cleared) return cleared;
      return write_change_side(files, *target, *change.before, mode);
    }
    return fail(kRecoveryConflict, kRecoveryConflictMessage);
  }
};

}  // namespace

Result<void> roll_back_operation(const std::filesystem::path& config_dir, const CanonicalVault& vault, Plan plan,
                                 CommitFiles& files) {
  auto root = open_vault_folder(vault);
  if (!root) return std::unexpected(root.error());
  Rollback rollback{config_dir, vault, plan, files, *root, {}, {}};
  FirstFault first;

  for (const auto& directory : plan.directories) {
    if (auto normalised = normalise_relative_path(directory)) rollback.created.insert(*normalised);
  }

  // The note coming back at a move's source gets the mode the moved copy carries now.
  for (const auto& [from, to] : plan.moves) {
    auto destination = place_of_change(config_dir, vault, to);
    if (!destination) continue;
    if (auto mode = target_mode(*destination); mode && *mode) rollback.modes[from] = **mode;
  }

  for (const auto& directory : plan.remove_directories) {
    auto resolved = resolve_relative_path(vault, directory);
    if (!resolved) {
      first.note_fault(resolved.error());
      continue;
    }
    first.note(make_category(files, *root, resolved->relative));
  }

  // A writer killed mid-write leaves its temporary file in the folder it wrote to; left
  // there, it would keep a folder of the plan from being taken away.
  std::set<std::string> touched;
  for (const auto& change : plan.changes) {
    if (change.path.starts_with(kExternalPrefix)) continue;
    if (auto normalised = normalise_relative_path(change.path)) touched.insert(std::string(folder_of(*normalised)));
  }
  for (const auto& folder : rollback.created) touched.insert(folder);
  for (const auto& folder : touched) {
    if (!folder.empty() && !resolve_relative_path(vault, folder)) continue;
    first.note(remove_write_leftovers(files, *root, folder));
  }

  // Every file is put back that can be, whatever happens to the others: a rollback that
  // stopped at the first trouble would leave the ones after it mixed.
  for (auto it = plan.changes.rbegin(); it != plan.changes.rend(); ++it) first.note(rollback.restore(*it));

  for (auto it = plan.directories.rbegin(); it != plan.directories.rend(); ++it) {
    auto resolved = resolve_relative_path(vault, *it);
    if (!resolved) {
      if (!exceeds_name_limits(vault, *it)) first.note_fault(resolved.error());
      continue;
    }
    auto state = folder_state(*root, resolved->relative);
    if (state && *state == FolderState::kAbsent) continue;
    // Whatever keeps the category from going (a user's file in it, a file put at its
    // name), the category and the record stay for a person to look at.
    if (!state || !remove_empty_category(files, *root, resolved->relative))
      first.note_fault(new_fault(kRecoveryConflict, kCategoryKeptMessage));
  }

  if (first.fault()) return std::unexpected(*first.fault());
  plan.status = PlanStatus::RolledBack;
  return save_operation_record(config_dir, vault, plan);
}

Result<bool> operation_undone(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                              const Plan& plan) {
  auto root = open_vault_folder(vault);
  if (!root) return std::unexpected(root.error());
  for (const auto& change : plan.changes) {
    auto target = place_of_change(config_dir, vault, change.path);
    if (!target) {
      if (!change.before && exceeds_name_limits(vault, change.path)) continue;
      return false;
    }
    auto content = read_change_target(*target);
    if (!content) return std::unexpected(content.error());
    bool as_before = content->present ? (change.before && content->base64 == change.before) : !change.before;
    if (!as_before) return false;
  }
  for (const auto& directory : plan.directories) {
    auto resolved = resolve_relative_path(vault, directory);
    if (!resolved) continue;
    auto state = folder_state(*root, resolved->relative);
    if (!state) return std::unexpected(state.error());
    if (*state != FolderState::kAbsent) return false;
  }
  return true;
}

}  // namespace qvl::core
