/*
 * Implements the single file-system steps of a commit and its rollback as operations on a folder
 * handle plus a relative name, never on a full path. place_of_change turns a change path into such
 * a ChangePlace; the reading, writing and removing steps then act on it. Folder steps take the
 * vault's handle from open_vault_folder. Writes and removals are delegated to CommitFiles, and
 * system errors from the lookups here are wrapped with io_fault.
 */
#include "plans/plan_file_steps.h"

#include <cerrno>

#include "base/base64.h"
#include "beneath_writes.h"
#include "plans/operation_history.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "vault/resolve_change_path.h"
#include "vault/write_atomic.h"

namespace qvl::core {

// Each call opens a fresh handle, and the caller owns it once it is moved out.
Result<sys::DirectoryHandle> open_vault_folder(const CanonicalVault& vault) {
  auto folder = sys::DirectoryHandle::open(vault.path());
  if (!folder) return std::unexpected(io_fault(folder.error()));
  return std::move(*folder);
}

Result<ChangePlace> place_of_change(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                    std::string_view change_path) {
  // A vault path is resolved to its normalised relative form and paired with a newly opened handle
  // on the vault root.
  if (!change_path.starts_with(kExternalPrefix)) {
    auto resolved = resolve_relative_path(vault, change_path);
    if (!resolved) return std::unexpected(resolved.error());
    auto root = open_vault_folder(vault);
    if (!root) return std::unexpected(root.error());
    return ChangePlace{std::move(*root), std::move(resolved->relative)};
  }
  // An "@external:" path becomes a full outside path. Its parent folder is opened as the root, and
  // the bare file name becomes the relative part.
  auto target = resolve_change_path(config_dir, vault, change_path);
  if (!target) return std::unexpected(target.error());
  auto root = sys::DirectoryHandle::open(target->parent_path());
  if (!root) return std::unexpected(io_fault(root.error()));
  return ChangePlace{std::move(*root), target->filename().string()};
}

Result<TargetContent> read_change_target(const ChangePlace& place) {
  auto kind = sys::entry_kind_beneath(place.root, place.relative);
  if (!kind) return std::unexpected(io_fault(kind.error()));
  if (!*kind) return TargetContent{};
  // Anything present that is not a regular file gets no bytes, so comparing it with a recorded
  // side can never match.
  if (**kind != sys::EntryKind::regular) {
    return TargetContent{.present = true, .folder = **kind == sys::EntryKind::directory, .base64 = std::nullopt};
  }

  std::string bytes;
  // A second, separate look, so the entry may have changed since entry_kind_beneath looked at it.
  auto read = sys::read_regular_file_beneath(place.root, place.relative, bytes);
  if (!read) {
    // Gone between the two looks: nothing at the name after all.
    if (read.error().code == ENOENT) return TargetContent{};
    return std::unexpected(io_fault(read.error()));
  }
  // False here means the entry is no longer a regular file, having been replaced between the two
  // looks.
  if (!*read) return TargetContent{.present = true, .folder = false, .base64 = std::nullopt};
  return TargetContent{.present = true, .folder = false, .base64 = base64_encode(bytes)};
}

Result<std::optional<unsigned>> target_mode(const ChangePlace& place) {
  auto mode = sys::file_mode_beneath(place.root, place.relative);
  if (!mode) return std::unexpected(io_fault(mode.error()));
  return *mode;
}

Result<void> write_change_side(CommitFiles& files, const ChangePlace& place, std::string_view base64,
                               std::optional<unsigned> mode) {
  auto bytes = base64_decode(base64);
  // A side that fails to decode means the stored record is damaged, not that the file system
  // failed.
  if (!bytes) return fail(kInvalidRecord, kDamagedRecordMessage);
  return files.write_atomic(place.root, place.relative, *bytes, mode);
}

Result<void> remove_change_target(CommitFiles& files, const ChangePlace& place) {
  return files.remove(place.root, place.relative);
}

Result<FolderState> folder_state(const sys::DirectoryHandle& vault, std::string_view relative) {
  auto kind = sys::entry_kind_beneath(vault, relative);
  if (!kind) return std::unexpected(io_fault(kind.error()));
  if (!*kind) return FolderState::kAbsent;
  return **kind == sys::EntryKind::directory ? FolderState::kFolder : FolderState::kOther;
}

Result<void> make_category(CommitFiles& files, const sys::DirectoryHandle& vault, std::string_view relative) {
  return files.make_folder(vault, relative);
}

Result<void> remove_empty_category(CommitFiles& files, const sys::DirectoryHandle& vault,
                                   std::string_view relative) {
  return files.remove_folder(vault, relative);
}

Result<void> remove_write_leftovers(CommitFiles& files, const sys::DirectoryHandle& root,
                                    std::string_view relative) {
  // Stays empty when `relative` is empty. It holds the subfolder's handle so that the reference
  // below stays valid for the loop.
  std::optional<sys::DirectoryHandle> opened;
  if (!relative.empty()) {
    auto folder = root.open_beneath(relative);
    if (!folder) {
      int code = folder.error().code;
      // These codes mean the folder cannot exist, so there are no leftovers to remove and the step
      // succeeds.
      if (code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG) return {};
      return std::unexpected(io_fault(folder.error()));
    }
    opened.emplace(std::move(*folder));
  }
  const sys::DirectoryHandle& folder = opened ? *opened : root;
  auto entries = folder.entries();
  if (!entries) return std::unexpected(io_fault(entries.error()));
  for (const auto& entry : *entries) {
    // Only regular files with write-temporary names are removed; folders and links are left in
    // place.
    if (entry.kind != sys::EntryKind::regular || !is_write_temp_name(entry.name)) continue;
    // Stops at the first failed removal. Files removed before it stay removed.
    if (auto removed = files.remove(folder, entry.name); !removed) return removed;
  }
  return {};
}

}  // namespace qvl::core
