/*
 * Removes the atomic writer's leftover temporary files from every folder of a vault under the
 * vault's operation lock. Folders are found with a stack of relative names, starting from "". Each
 * folder is opened beneath the vault's open root handle and identified by device and inode, so it
 * is cleaned only once.
 */
#include "vault/write_leftovers.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "directory_handle.h"
#include "vault/operation_lock.h"
#include "plans/commit_files.h"
#include "plans/plan_file_steps.h"
#include "vault/vault_guards.h"

namespace qvl::app {

core::Result<void> remove_vault_write_leftovers(const std::optional<std::filesystem::path>& config_dir,
                                              std::string_view vault) {
  auto lock = lock_vault_operation(config_dir, vault);
  // Another holder of the lock counts as success with nothing removed; any other lock error is
  // passed on.
  if (!lock) return lock.error().code == kAppBusy ? core::Result<void>{} : std::unexpected(lock.error());
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  auto opened = sys::DirectoryHandle::open(root->path());
  if (!opened) return core::refuse("笔记目录无效", sys::describe(opened.error()));

  // The (device, inode) pairs of folders already cleaned; a folder reached a second time is
  // skipped.
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited;
  std::vector<std::string> folders = {""};
  while (!folders.empty()) {
    std::string relative = std::move(folders.back());
    folders.pop_back();
    // "" reopens the root by its path; any other folder is opened beneath the root handle. A
    // folder that cannot be opened is skipped, not refused.
    auto folder = relative.empty() ? sys::DirectoryHandle::open(root->path()) : opened->open_beneath(relative);
    if (!folder) continue;  // swapped for a link or removed meanwhile
    auto identity = folder->identity();
    if (!identity || !visited.insert({identity->device, identity->inode}).second) continue;
    // The removal works through the root handle and the folder's relative name. Its failure stops
    // the whole run, and earlier folders stay cleaned.
    if (auto removed = core::remove_write_leftovers(core::system_commit_files(), *opened, relative); !removed) {
      return core::refuse(removed.error().message);
    }
    auto entries = folder->entries();
    if (!entries) continue;
    for (const auto& entry : *entries) {
      // Only entries of directory kind are pushed, so an entry of link kind is never entered.
      if (entry.kind == sys::EntryKind::directory) folders.push_back(relative.empty() ? entry.name : relative + "/" + entry.name);
    }
  }
  return {};
}

}  // namespace qvl::app
