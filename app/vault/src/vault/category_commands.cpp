#include "vault/category_commands.h"

#include "base/utf8.h"
#include "beneath_writes.h"
#include "vault/discard_entry.h"
#include "entry_status.h"
#include "vault/external_sync.h"
#include "vault/note_entry.h"
#include "vault/operation_lock.h"
#include "vault/page_relative_path.h"
#include "vault/vault_guards.h"
#include "vault/vault_place.h"

namespace qvl::app {
namespace {

bool is_folder(const std::filesystem::path& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  return kind && *kind == sys::EntryKind::directory;
}

// What is at the place itself, a link seen as a link; the vault itself is a folder.
core::Result<std::optional<sys::EntryKind>> kind_at(const VaultPlace& at) {
  if (at.place.relative.empty()) return std::optional(sys::EntryKind::directory);
  auto kind = sys::entry_kind_beneath(at.place.root, at.place.relative);
  if (!kind) return core::refuse("路径无效", sys::describe(kind.error()));
  return *kind;
}

// The existing category `folder_relative` that a move or rename acts on: the entry itself
// (a link is moved as a link), never the vault. Refusals: "分类路径无效", "分类不存在",
// the guards' texts.
core::Result<VaultPlace> category_to_change(std::string_view vault, std::string_view folder_relative) {
  std::string relative = page_relative_path(folder_relative);
  if (relative.empty()) return core::refuse("分类路径无效");
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  auto source = entry_in_vault(vault, (root->path() / relative).native());
  if (!source) return std::unexpected(source.error());
  if (source->place.relative.empty()) return core::refuse("分类路径无效");
  if (!is_folder(source->path())) return core::refuse("分类不存在");
  return source;
}

// Gives the category `source` the vault-relative place `to`, never over anything that is
// already there (a no-replace rename, so a sibling made meanwhile is not lost), and carries
// the external-sync links of its notes along.
core::Result<std::string> relocate_folder(std::string_view vault, const VaultPlace& source, std::string_view to,
                                        std::string_view failure, core::CommitFiles& files) {
  auto target = entry_in_vault(vault, (source.vault.path() / to).native());
  if (!target) return std::unexpected(target.error());
  auto occupied = kind_at(*target);
  if (!occupied) return std::unexpected(occupied.error());
  if (*occupied) return core::refuse("目标位置已存在同名分类");
  const std::string& from = source.place.relative;
  auto renamed = files.rename_no_replace(source.place.root, from, target->place.relative);
  if (!renamed) return core::refuse(failure, renamed.error().message);
  if (auto moved = move_external_sync_folder(vault, from, target->place.relative); !moved) {
    return std::unexpected(moved.error());
  }
  return target->path().native();
}

// A category's own name: one plain, visible folder name. A name with a separator would
// move the category rather than name it, a hidden one would take it out of the tree, and
// a NUL would cut the name short on its way to the system.
bool is_category_name(std::string_view name) {
  return core::is_valid_utf8(name) && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

core::Result<std::string> create_folder(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                      std::string_view relative_path, core::CommitFiles& files) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  std::string relative = page_relative_path(relative_path);
  if (relative.empty()) return core::refuse("分类名不能为空");
  if (relative.ends_with(".md")) return core::refuse("分类名不能以 .md 结尾");
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  std::filesystem::path path = root->path() / relative;

  auto place = place_in_vault(vault, path.native());
  if (!place) return std::unexpected(place.error());
  auto kind = kind_at(*place);
  if (!kind) return std::unexpected(kind.error());
  if (!*kind) {
    auto made = files.make_folder(place->place.root, place->place.relative);
    if (!made) return core::refuse("创建分类失败", made.error().message);
    return path.native();
  }
  if (**kind == sys::EntryKind::directory) return path.native();
  return core::refuse("路径已存在且不是文件夹");
}

core::Result<void> delete_folder(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                               std::string_view folder_relative) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  std::string relative = page_relative_path(folder_relative);
  if (relative.empty()) return core::refuse("不能删除根目录");
  if (relative.ends_with(".md")) return core::refuse("目标不是分类");
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  auto entry = entry_in_vault(vault, (root->path() / relative).native());
  if (!entry) return std::unexpected(entry.error());
  if (entry->place.relative.empty()) return core::refuse("不能删除根目录");
  if (!is_folder(entry->path())) return core::refuse("分类不存在");

  bool holds_note = false;
  auto listed = list_notes_in_folder(entry->path(), *root, [&](const NoteEntry&) -> core::Result<VisitStep> {
    holds_note = true;
    return VisitStep::kStop;
  });
  if (!listed) return std::unexpected(listed.error());
  if (holds_note) return core::refuse("分类内还有笔记，请先移走或删除笔记后再删分类");
  if (auto discarded = discard_entry(*entry); !discarded) return core::refuse("删除分类失败", discarded.error());
  return {};
}

core::Result<std::string> move_folder(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                    std::string_view folder_relative, std::string_view target_parent,
                                    core::CommitFiles& files) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  auto source = category_to_change(vault, folder_relative);
  if (!source) return std::unexpected(source.error());

  std::string parent_relative = page_relative_path(target_parent);
  const std::filesystem::path& root = source->vault.path();
  auto parent = place_in_vault(vault, (parent_relative.empty() ? root : root / parent_relative).native());
  if (!parent) return std::unexpected(parent.error());
  auto parent_kind = kind_at(*parent);
  if (!parent_kind || !*parent_kind || **parent_kind != sys::EntryKind::directory) return core::refuse("目标分类不存在");

  const std::string& from = source->place.relative;
  std::string_view name = std::string_view(from).substr(from.rfind('/') + 1);
  if (!core::is_valid_utf8(name)) return core::refuse("分类名无效");
  std::string to = join_names(parent->place.relative, name);
  if (to == from) return source->path().native();
  if (to.starts_with(from + "/")) return core::refuse("不能将分类移动到自身或其子目录内");

  return relocate_folder(vault, *source, to, "移动分类失败", files);
}

core::Result<std::string> rename_folder(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                      std::string_view folder_relative, std::string_view new_name,
                                      core::CommitFiles& files) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  auto source = category_to_change(vault, folder_relative);
  if (!source) return std::unexpected(source.error());

  // Read as every relative argument is, so a "\" in the name counts as the separator it
  // is on the page's side.
  std::string name = page_relative_path(new_name);
  if (name.empty()) return core::refuse("分类名不能为空");
  if (!is_category_name(name)) return core::refuse("分类名无效");
  if (name.ends_with(".md")) return core::refuse("分类名不能以 .md 结尾");
  const std::string& from = source->place.relative;
  // The folder part with its "/", none at the top level (npos + 1 is 0).
  std::string to = from.substr(0, from.rfind('/') + 1) + name;
  if (to == from) return source->path().native();
  return relocate_folder(vault, *source, to, "重命名分类失败", files);
}

}  // namespace qvl::app
