/*
 * Turns a guarded target into a VaultPlace: the canonical vault, a descriptor opened on its folder
 * and the names below it. place_in_vault places the resolved target; entry_in_vault places the
 * folder holding the entry and keeps the entry's own last name.
 */
#include "vault/vault_place.h"

#include "directory_handle.h"
#include "vault/vault_guards.h"

namespace qvl::app {
namespace {

// The names below the vault of a path the guard answered (canonical, within the vault).
std::string names_below(const core::CanonicalVault& vault, const std::filesystem::path& checked) {
  std::filesystem::path rest = checked.lexically_relative(vault.path());
  // The vault itself gives "" instead of ".".
  return rest == "." ? std::string() : rest.native();
}

core::Result<VaultPlace> place_at(std::string_view vault, const std::filesystem::path& checked,
                                std::string_view last_name) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  auto folder = sys::DirectoryHandle::open(root->path());
  if (!folder) return core::refuse("笔记目录无效", sys::describe(folder.error()));
  // A checked "/v/a" with last name "b.md" gives the names "a/b.md".
  std::string names = join_names(names_below(*root, checked), last_name);
  return VaultPlace{std::move(*root), core::ChangePlace{std::move(*folder), std::move(names)}};
}

}  // namespace

std::filesystem::path VaultPlace::path() const {
  // Empty names stand for the vault itself, so no trailing "/" is added.
  return place.relative.empty() ? vault.path() : vault.path() / place.relative;
}

std::string join_names(std::string_view relative, std::string_view name) {
  if (relative.empty()) return std::string(name);
  if (name.empty()) return std::string(relative);
  return std::string(relative) + "/" + std::string(name);
}

core::Result<VaultPlace> place_in_vault(std::string_view vault, std::string_view target) {
  auto checked = resolve_target_in_vault(vault, target);
  if (!checked) return std::unexpected(checked.error());
  return place_at(vault, *checked, "");
}

core::Result<VaultPlace> entry_in_vault(std::string_view vault, std::string_view target) {
  auto checked = resolve_target_in_vault(vault, target);
  if (!checked) return std::unexpected(checked.error());
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  std::filesystem::path asked(target);
  std::string name = asked.filename().native();
  // With no separate last name to keep, the resolved target is placed whole.
  if (*checked == root->path() || name.empty() || name == "." || name == "..") return place_at(vault, *checked, "");
  // The parent is guarded on its own, so links in the folders above are resolved while the last
  // name stays unresolved.
  auto parent = resolve_target_in_vault(vault, asked.parent_path().native());
  if (!parent) return std::unexpected(parent.error());
  return place_at(vault, *parent, name);
}

}  // namespace qvl::app
