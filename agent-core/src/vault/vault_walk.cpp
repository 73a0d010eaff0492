/*
 * Lists a vault's notes by walking its folders through directory handles, with a stack instead of
 * recursion. is_skipped_vault_name decides which entries drop out. is_unaddressable_name decides
 * which of those are reported as notes no tool could name. list_vault_notes opens the root, runs
 * walk_vault_dir from the top level, and sorts both outputs.
 */
#include "vault/vault_walk.h"

#include <algorithm>
#include <optional>

#include "base/utf8.h"

namespace qvl::core {

bool is_skipped_vault_name(std::string_view name) {
  // This also covers "." and "..".
  if (name.empty() || name.front() == '.') return true;
  if (std::find(kSkippedVaultNames.begin(), kSkippedVaultNames.end(), name) != kSkippedVaultNames.end()) {
    return true;
  }
  if (name.find_first_of("\\:") != std::string_view::npos) return true;
  return !is_valid_utf8(name);
}

bool has_note_extension(std::string_view name) {
  if (name.size() < 3) return false;
  std::string_view ext = name.substr(name.size() - 3);
  // OR-ing with 0x20 maps only "M" and "m" to "m", and only "D" and "d" to "d", so "Note.MD"
  // passes and "Note.mx" fails. A bare ".md" of three bytes passes here, though the walk skips it
  // for its leading dot.
  return ext[0] == '.' && (ext[1] | 0x20) == 'm' && (ext[2] | 0x20) == 'd';
}

bool is_unaddressable_name(std::string_view name) {
  if (name.find_first_of("\\:") != std::string_view::npos || !is_valid_utf8(name)) return true;
  // Control bytes below 0x20 and DEL (0x7f) count as unaddressable.
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

Result<void> walk_vault_dir(const sys::DirectoryHandle& root, std::string_view folder,
                            std::vector<std::string>& notes, VisitedFolders& visited,
                            std::vector<std::string>* unaddressable) {
  // The stack holds vault-relative folder paths still to visit, starting with the one asked for.
  std::vector<std::string> pending{std::string(folder)};
  while (!pending.empty()) {
    std::string relative = std::move(pending.back());
    pending.pop_back();

    std::optional<sys::DirectoryHandle> opened;
    // An empty path means the root itself, used as it stands. Any other folder is opened from the
    // root by its whole relative path, and a failure ends the whole walk.
    if (!relative.empty()) {
      auto child = root.open_beneath(relative);
      if (!child) return std::unexpected(io_fault(child.error()));
      opened = std::move(*child);
    }
    const sys::DirectoryHandle& dir = opened ? *opened : root;
    auto identity = dir.identity();
    if (!identity) return std::unexpected(io_fault(identity.error()));
    // The device and inode pair is recorded on first entry. A folder reached again by another name
    // is skipped, which also ends cycles.
    if (!visited.emplace(identity->device, identity->inode).second) continue;

    auto entries = dir.entries();
    if (!entries) return std::unexpected(io_fault(entries.error()));
    // Sorted so that, of two names that reach one folder, the same one is always kept.
    std::sort(entries->begin(), entries->end(),
              [](const sys::DirectoryEntry& a, const sys::DirectoryEntry& b) { return a.name < b.name; });
    // The prefix is empty at the top level, so paths get no leading "/".
    std::string prefix = relative.empty() ? std::string() : relative + "/";
    // Pushed in reverse so the folders are taken in byte order.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      if (is_skipped_vault_name(it->name)) {
        // A name is reported only when it is both skipped and a regular ".md" file with bad
        // characters of its own. A name skipped only for a leading "." or a listed name is not
        // reported.
        if (unaddressable && it->kind == sys::EntryKind::regular && has_note_extension(it->name) &&
            is_unaddressable_name(it->name)) {
          unaddressable->push_back(prefix + it->name);
        }
        continue;
      }
      // Only folders are pushed and only regular ".md" files kept; entries of any other kind are
      // dropped.
      if (it->kind == sys::EntryKind::directory) {
        pending.push_back(prefix + it->name);
      } else if (it->kind == sys::EntryKind::regular && has_note_extension(it->name)) {
        notes.push_back(prefix + it->name);
      }
    }
  }
  return {};
}

Result<std::vector<std::string>> list_vault_notes(const CanonicalVault& vault,
                                                  std::vector<std::string>* unaddressable) {
  auto root = sys::DirectoryHandle::open(vault.path());
  if (!root) return std::unexpected(io_fault(root.error()));
  std::vector<std::string> notes;
  VisitedFolders visited;
  if (auto walked = walk_vault_dir(*root, "", notes, visited, unaddressable); !walked) {
    return std::unexpected(walked.error());
  }
  // Needed because stack order gives byte order only within each folder, not across the whole
  // list.
  std::sort(notes.begin(), notes.end());
  if (unaddressable) std::sort(unaddressable->begin(), unaddressable->end());
  return notes;
}

}  // namespace qvl::core
