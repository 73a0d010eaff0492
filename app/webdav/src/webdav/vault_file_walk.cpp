#include "webdav/vault_file_walk.h"

#include <chrono>
#include <set>
#include <utility>

#include "base/utf8.h"
#include "directory_handle.h"
#include "entry_status.h"
#include "vault/write_atomic.h"

namespace qvl::app {
namespace {

using FolderId = std::pair<std::uint64_t, std::uint64_t>;

// The program's own folder at the vault root holds what the page keeps with the vault
// (its diagrams); other hidden folders (".git", ".obsidian", a trash) are not notes.
constexpr std::string_view kProgramFolder = ".quorvel";

bool passed_over_folder(const std::string& name, bool at_root) {
  if (at_root && name == kProgramFolder) return false;
  return (!name.empty() && name.front() == '.') || name == "dist" || name == "node_modules";
}

struct Walk {
  std::vector<VaultFile>& files;
  std::set<FolderId> visited;

  core::Result<void> folder(const std::filesystem::path& at, const std::string& prefix) {
    auto handle = sys::DirectoryHandle::open(at);
    if (!handle) return core::refuse("读取目录失败", sys::describe(handle.error()));
    auto identity = handle->identity();
    if (!identity) return core::refuse("读取目录失败", sys::describe(identity.error()));
    if (!visited.insert({identity->device, identity->inode}).second) return {};
    auto entries = handle->entries();
    if (!entries) return core::refuse("读取目录项失败", sys::describe(entries.error()));
    for (const auto& entry : *entries) {
      if (!core::is_valid_utf8(entry.name)) continue;
      const std::filesystem::path path = at / entry.name;
      const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
      sys::EntryKind kind = entry.kind;
      if (kind == sys::EntryKind::symlink) {
        // Every real file of the vault is sent under its own path by the walk of the real
        // folders, whatever links lead to it; what a link leads to outside the vault is
        // not the vault's. Only a link whose target cannot be looked at at all (a loop) is
        // listed, so the push names it as unreadable instead of passing over it in silence.
        if (!sys::entry_kind(path, sys::LinkAtName::kFollow)) files.push_back(VaultFile{relative, path});
        continue;
      }
      if (kind == sys::EntryKind::directory) {
        if (passed_over_folder(entry.name, prefix.empty())) continue;
        if (auto walked = folder(path, relative); !walked) return walked;
      } else if (kind == sys::EntryKind::regular) {
        if (core::is_write_temp_name(entry.name)) continue;
        files.push_back(VaultFile{relative, path});
      }
    }
    return {};
  }
};

}  // namespace

core::Result<void> collect_vault_files(const std::filesystem::path& vault_root, std::vector<VaultFile>& files) {
  Walk walk{files, {}};
  return walk.folder(vault_root, "");
}

std::uint64_t file_fingerprint(const std::filesystem::path& path) {
  auto size = sys::file_size(path);
  auto modified = sys::modified_time(path);
  if (!size || !modified) return 0;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::to_sys(*modified).time_since_epoch());
  if (since_epoch.count() < 0) return *size;
  return *size + 31u * static_cast<std::uint64_t>(since_epoch.count());
}

}  // namespace qvl::app
