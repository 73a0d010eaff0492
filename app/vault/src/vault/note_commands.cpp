/*
 * Creates, deletes, renames and moves notes in a vault, each command taking the vault's operation
 * lock first. Page paths are normalised by page_relative_path, placed in the vault and checked
 * before anything on disk changes. Rename and move share move_entry, which refuses to replace an
 * entry and then carries the note's external-sync link to its new relative path. Deletion drops
 * the link too, except when the deleted entry was itself a symbolic link.
 */
#include "vault/note_commands.h"

#include <cerrno>

#include "base/utf8.h"
#include "beneath_writes.h"
#include "vault/discard_entry.h"
#include "entry_status.h"
#include "vault/external_sync.h"
#include "vault/operation_lock.h"
#include "vault/page_relative_path.h"
#include "vault/relative_path.h"
#include "vault/unique_note_path.h"
#include "vault/vault_guards.h"
#include "vault/vault_place.h"
#include "vault/vault_tree.h"

namespace qvl::app {
namespace {

// Enough for any number of programs racing one name; past it something keeps creating
// every name tried, and the command gives up rather than spin.
constexpr int kCreateAttempts = 100;

// Links are followed, so a link to a regular file counts; a failed lookup counts as no file.
bool is_file(const std::filesystem::path& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  return kind && *kind == sys::EntryKind::regular;
}

// Whether anything, a link included, has the place's name.
core::Result<bool> taken(const VaultPlace& at) {
  // An empty relative name is the vault's own folder, always treated as taken.
  if (at.place.relative.empty()) return true;
  auto kind = sys::entry_kind_beneath(at.place.root, at.place.relative);
  if (!kind) return core::refuse("路径无效", sys::describe(kind.error()));
  return kind->has_value();
}

// Without '/', rfind answers npos and npos + 1 wraps to 0: "b.md" stays whole, "a/b.md" gives
// "b.md".
std::string_view name_of(std::string_view relative) { return relative.substr(relative.rfind('/') + 1); }

// Moves the entry `from` to `to` (both placed in the same vault) without replacing
// anything, with the missing folders above `to`, then carries the note's link along.
core::Result<std::string> move_entry(std::string_view vault, std::string_view file_path, const VaultPlace& from,
                                   const VaultPlace& to, std::string_view failure, core::CommitFiles& files) {
  if (auto folder = core::folder_of(to.place.relative); !folder.empty()) {
    // The folders are made under from's root, which relies on both places being in one vault.
    auto made = files.make_folder(from.place.root, folder);
    if (!made) return core::refuse("创建目录失败", made.error().message);
  }
  auto old_relative = note_relative_path(vault, file_path);
  auto renamed = files.rename_no_replace(from.place.root, from.place.relative, to.place.relative);
  if (!renamed) return core::refuse(failure, renamed.error().message);
  auto new_relative = note_relative_path(vault, to.path().native());
  // The link moves only when both relative paths resolve; otherwise the rename stands and the link
  // keeps the old name. A failed link move is answered as the command's error though the file has
  // already moved.
  if (old_relative && new_relative) {
    if (auto moved = move_external_sync_link(vault, *old_relative, *new_relative); !moved) {
      return std::unexpected(moved.error());
    }
  }
  return to.path().native();
}

}  // namespace

core::Result<std::string> create_note(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                    std::string_view relative_path, core::CommitFiles& files) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  std::string path = page_relative_path(relative_path);
  if (path.empty()) return core::refuse("文件名不能为空");
  std::string folder(core::folder_of(path));
  std::string_view name = name_of(path);
  if (!name.ends_with(".md")) return core::refuse("笔记文件必须以 .md 结尾");
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  std::string_view stem = name;
  while (stem.ends_with(".md")) stem.remove_suffix(3);

  // The folder is judged before any name in it is looked for on disk.
  if (!folder.empty()) {
    auto checked = resolve_target_in_vault(vault, (root->path() / folder).native());
    if (!checked) return std::unexpected(checked.error());
  }
  // The listing is taken once, and every retry below works from it.
  auto listed = list_vault_files(vault);
  if (!listed) return std::unexpected(listed.error());

  for (int attempt = 0;; ++attempt) {
    std::string relative = unique_note_path(*root, listed->files, stem, folder);
    std::filesystem::path full = root->path() / relative;
    auto place = place_in_vault(vault, full.native());
    if (!place) return std::unexpected(place.error());
    if (auto parent = core::folder_of(place->place.relative); !parent.empty()) {
      auto made = files.make_folder(place->place.root, parent);
      if (!made) return core::refuse("创建目录失败", made.error().message);
    }
    // The note's text is made from its vault-relative name; success answers the absolute path
    // under the resolved root.
    auto created = sys::create_file_beneath(place->place.root, place->place.relative, new_note_text(relative), 0644);
    if (created) return full.native();
    // Another program made the file since the name was found free: the next free one.
    if (created.error().code != EEXIST || attempt + 1 == kCreateAttempts) {
      return core::refuse("创建文件失败", sys::describe(created.error()));
    }
  }
}

core::Result<void> delete_note(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                             std::string_view file_path) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  auto entry = entry_in_vault(vault, file_path);
  if (!entry) return std::unexpected(entry.error());
  // Links are followed here, so a link to a note passes; a folder or a dangling link is refused as
  // missing.
  if (entry->place.relative.empty() || !is_file(entry->path())) return core::refuse("文件不存在");

  // A link to a note is not the note: its removal leaves the note's own link in place.
  auto kind = sys::entry_kind_beneath(entry->place.root, entry->place.relative);
  // Read before discard_entry, after which the entry is gone; a failed lookup counts as no link,
  // so the note's link is then removed.
  bool is_link = kind && *kind && **kind == sys::EntryKind::symlink;
  auto relative = note_relative_path(vault, file_path);
  if (auto discarded = discard_entry(*entry); !discarded) return core::refuse("删除失败", discarded.error());
  // The removal's result is ignored: the note is already discarded, so the command succeeds either
  // way.
  if (relative && !is_link) (void)remove_external_sync_link(vault, *relative);
  return {};
}

core::Result<std::string> rename_note(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                    std::string_view file_path, std::string_view new_name,
                                    core::CommitFiles& files) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  auto source = entry_in_vault(vault, file_path);
  if (!source) return std::unexpected(source.error());
  if (source->place.relative.empty() || !is_file(source->path())) return core::refuse("文件不存在");

  std::string name = page_relative_path(new_name);
  if (name.empty()) return core::refuse("文件名不能为空");
  if (!name_of(name).ends_with(".md")) return core::refuse("笔记文件必须以 .md 结尾");
  // A name with '/' is a path from the vault's top; a bare name stays in the source's folder, so
  // "notes/a.md" renamed "b.md" becomes "notes/b.md".
  std::string target_relative =
      name.find('/') != std::string::npos ? name : join_names(core::folder_of(source->place.relative), name);

  auto target = entry_in_vault(vault, (source->vault.path() / target_relative).native());
  if (!target) return std::unexpected(target.error());
  // Checked before taken, which would otherwise find the note itself and refuse.
  if (target->place.relative == source->place.relative) return std::string(file_path);
  auto occupied = taken(*target);
  if (!occupied) return std::unexpected(occupied.error());
  if (*occupied) return core::refuse("目标文件名已存在");
  return move_entry(vault, file_path, *source, *target, "重命名失败", files);
}

core::Result<std::string> move_note(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                  std::string_view file_path, std::string_view target_folder,
                                  core::CommitFiles& files) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  auto source = entry_in_vault(vault, file_path);
  if (!source) return std::unexpected(source.error());
  if (source->place.relative.empty() || !is_file(source->path())) return core::refuse("只能移动笔记文件");
  std::string_view name = name_of(source->place.relative);
  // The name is carried unchanged into the target folder.
  if (!core::is_valid_utf8(name)) return core::refuse("文件名无效");

  std::string folder = page_relative_path(target_folder);
  const std::filesystem::path& root = source->vault.path();
  // An empty folder means the vault's top, which skips the directory check below.
  auto destination = place_in_vault(vault, (folder.empty() ? root : root / folder).native());
  if (!destination) return std::unexpected(destination.error());
  if (!destination->place.relative.empty()) {
    auto kind = sys::entry_kind_beneath(destination->place.root, destination->place.relative);
    // A failed lookup, nothing there, or anything the lookup does not report as a directory is
    // refused as a missing folder.
    if (!kind || !*kind || **kind != sys::EntryKind::directory) return core::refuse("目标分类不存在");
  }

  auto target = entry_in_vault(vault, (root / join_names(destination->place.relative, name)).native());
  if (!target) return std::unexpected(target.error());
  // Moving into the note's own folder changes nothing and answers the path as given.
  if (target->place.relative == source->place.relative) return std::string(file_path);
  auto occupied = taken(*target);
  if (!occupied) return std::unexpected(occupied.error());
  if (*occupied) return core::refuse("目标位置已存在同名文件");
  return move_entry(vault, file_path, *source, *target, "移动失败", files);
}

}  // namespace qvl::app
