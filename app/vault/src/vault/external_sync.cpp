#include "vault/external_sync.h"

#include <cerrno>

#include "beneath_writes.h"
#include "directory_handle.h"
#include "entry_status.h"
#include "vault/made_sync_links.h"
#include "vault/external_write_back.h"
#include "markdown/markdown_path.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "vault/vault_place.h"
#include "vault/vault_guards.h"

namespace qvl::app {
namespace {

core::ExternalSyncFile read_links_file(std::string_view vault) {
  auto root = sys::DirectoryHandle::open(std::filesystem::path(vault));
  if (!root) return {};
  return core::read_external_sync_file(*root, core::kExternalSyncFileName);
}

bool is_note_file(const std::filesystem::path& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  return kind && *kind == sys::EntryKind::regular;
}

// Why an outside file may not receive a note's text, or none when it may: it must be a
// Markdown name whose entry in the open `folder` is a regular file (a link there is never
// followed).
std::optional<std::string> refuse_write_back(const sys::DirectoryHandle& folder, const std::filesystem::path& target) {
  if (!core::is_markdown_path(target)) return std::string("外部文件不是 Markdown 文件");
  auto kind = sys::entry_kind_beneath(folder, target.filename().native());
  if (!kind) return sys::describe(kind.error());
  if (!*kind) return sys::os_error_text(ENOENT);
  if (**kind == sys::EntryKind::symlink) return sys::os_error_text(ELOOP);
  if (**kind == sys::EntryKind::directory) return sys::os_error_text(EISDIR);
  if (**kind != sys::EntryKind::regular) return std::string("外部文件不是普通文件");
  return std::nullopt;
}

// Whether the link's `target` may receive the note: made here before, or allowed by the
// person just now (and from then on remembered as made).
core::Result<void> vouch_for_target(const SyncConsent& consent, const core::CanonicalVault& vault,
                                  const std::string& relative, const std::string& target) {
  if (consent.config_dir && made_sync_link(*consent.config_dir, vault, target)) return {};
  if (consent.allowed_target != target) {
    return core::refuse("同步源文件失败", std::string(kUnconfirmedSyncTarget) + ": " + target);
  }
  if (!consent.config_dir) return {};
  if (auto kept = remember_sync_link(*consent.config_dir, vault, relative, target); !kept) {
    return core::refuse("同步源文件失败", kept.error());
  }
  return {};
}

}  // namespace

ExternalSyncLinks load_external_sync(std::string_view vault) { return read_links_file(vault).links; }

core::Result<void> save_external_sync(std::string_view vault, const ExternalSyncLinks& links, core::CommitFiles& files) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  auto place = entry_in_vault(root->text(), (root->path() / core::kExternalSyncFileName).native());
  if (!place) return std::unexpected(place.error());
  // Written through the vault's open folder by name: a link put in its place, or a folder
  // on the way swapped for one, is refused rather than followed.
  auto written = core::write_external_sync_file(files, place->place.root, place->place.relative, links);
  if (!written) return core::refuse("保存外部同步配置失败", written.error().message);
  return {};
}

core::Result<void> sync_external_source(std::string_view vault, std::string_view note, std::string_view text,
                                      const SyncConsent& consent, core::CommitFiles& files) {
  auto relative = note_relative_path(vault, note);
  if (!relative) return std::unexpected(relative.error());
  ExternalSyncLinks links = load_external_sync(vault);
  auto link = links.find(*relative);
  if (link == links.end()) return {};

  std::filesystem::path target(link->second);
  if (!target.is_absolute()) return core::refuse("同步源文件失败", "外部文件路径不是绝对路径");
  if (!target.has_filename()) return core::refuse("同步源文件失败", sys::os_error_text(EISDIR));
  // The outside file's folder is opened once and the file replaced through it, so the
  // checks and the write see the same folder.
  auto folder = sys::DirectoryHandle::open(target.parent_path());
  if (!folder) return core::refuse("同步源文件失败", sys::describe(folder.error()));
  if (auto why = refuse_write_back(*folder, target)) return core::refuse("同步源文件失败", *why);
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  if (auto trusted = vouch_for_target(consent, *root, *relative, link->second); !trusted) {
    return std::unexpected(trusted.error());
  }
  // The outside file's own preamble is read now, as it is at the time of this save.
  std::string outside;
  auto read = sys::read_regular_file_beneath(*folder, target.filename().native(), outside);
  if (!read) return core::refuse("同步源文件失败", sys::describe(read.error()));
  if (!*read) return core::refuse("同步源文件失败", "外部文件不是普通文件");
  std::string written = outside_file_text(outside, text, (root->path() / *relative).parent_path(), target.parent_path());
  auto replaced = files.write_atomic(*folder, target.filename().native(), written, std::nullopt);
  if (!replaced) return core::refuse("同步源文件失败", replaced.error().message);
  return {};
}

core::Result<void> move_external_sync_link(std::string_view vault, std::string_view old_relative,
                                         std::string_view new_relative) {
  core::ExternalSyncFile file = read_links_file(vault);
  auto link = file.links.find(std::string(old_relative));
  if (link == file.links.end()) return {};
  std::string target = std::move(link->second);
  file.links.erase(link);
  file.links[std::string(new_relative)] = std::move(target);
  return save_external_sync(vault, file.links);
}

core::Result<void> move_external_sync_folder(std::string_view vault, std::string_view old_folder,
                                           std::string_view new_folder) {
  core::ExternalSyncFile file = read_links_file(vault);
  std::string prefix = std::string(old_folder) + "/";
  ExternalSyncLinks moved;
  bool changed = false;
  for (auto& [relative, target] : file.links) {
    if (relative.starts_with(prefix)) {
      moved[std::string(new_folder) + "/" + relative.substr(prefix.size())] = std::move(target);
      changed = true;
    }
  }
  if (!changed) return {};
  std::erase_if(file.links, [&](const auto& link) { return link.first.starts_with(prefix); });
  for (auto& [relative, target] : moved) file.links[relative] = std::move(target);
  return save_external_sync(vault, file.links);
}

core::Result<void> remove_external_sync_link(std::string_view vault, std::string_view relative) {
  core::ExternalSyncFile file = read_links_file(vault);
  if (file.links.erase(std::string(relative)) == 0) return {};
  return save_external_sync(vault, file.links);
}

std::optional<std::filesystem::path> find_external_sync_link(std::string_view vault,
                                                             std::string_view outside_file) {
  std::string key = windows_path_key(outside_file);
  for (const auto& [relative, target] : load_external_sync(vault)) {
    if (windows_path_key(target) != key) continue;
    // A key that is no vault-relative path (absolute, "..") names no note of this vault.
    auto normalised = core::normalise_relative_path(relative);
    if (!normalised || *normalised != relative) continue;
    std::filesystem::path note = std::filesystem::path(vault) / relative;
    if (is_note_file(note)) return note;
  }
  return std::nullopt;
}

}  // namespace qvl::app
