/*
 * Checks page-supplied paths against a vault before any command acts. The vault must be an
 * existing folder with a canonical form; notes and targets are resolved through links and compared
 * by whole components with that canonical path through path_within. resolve_target_in_vault builds
 * on resolve_vault_root and resolve_target_path.
 */
#include "vault/vault_guards.h"

#include <cerrno>
#include <vector>

#include "base/unicode_text.h"
#include "canonical_path.h"
#include "entry_status.h"

namespace qvl::app {
namespace {

bool is_folder(std::string_view path) {
  // kFollow makes a link that leads to a folder count as a folder.
  auto facts = sys::entry_facts(std::string(path), sys::LinkAtName::kFollow);
  return facts && facts->kind == sys::EntryKind::directory;
}

// Whether something has this name, a link counted as itself.
bool has_entry(const std::filesystem::path& path) {
  return sys::entry_facts(path, sys::LinkAtName::kAsIs).has_value();
}

}  // namespace

core::Result<core::CanonicalVault> resolve_vault_root(std::string_view vault) {
  // The U+0000 test comes first: the system calls would read the text only up to it, so "/v\0/x"
  // would be judged as "/v".
  if (vault.find('\0') != std::string_view::npos || !is_folder(vault)) {
    return core::refuse("笔记目录不存在", std::string(vault));
  }
  auto root = core::canonical_vault(std::filesystem::path(vault));
  if (!root) return core::refuse("笔记目录无效", root.error().message);
  return std::move(*root);
}

core::Result<std::string> note_relative_path(std::string_view vault, std::string_view note) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  auto canonical = sys::canonical_path(std::filesystem::path(note));
  if (!canonical) return core::refuse("笔记路径无效", sys::describe(canonical.error()));
  // The vault's own path is refused as well, since a note must lie strictly below it.
  if (*canonical == root->path() || !sys::path_contains(root->path(), *canonical)) {
    return core::refuse(kNoteOutsideVault);
  }
  return canonical->lexically_relative(root->path()).native();
}

core::Result<std::filesystem::path> resolve_target_path(std::string_view target) {
  if (target.empty() || target.front() != '/') return core::refuse(kTargetNotAbsolute);
  if (target.find('\0') != std::string_view::npos) return core::refuse(kOutsideVault);

  std::filesystem::path asked(target);
  if (has_entry(asked)) {
    auto canonical = sys::canonical_path(asked);
    if (!canonical) return core::refuse("路径无效", sys::describe(canonical.error()));
    return std::move(*canonical);
  }

  // Climb from the target to the nearest name that exists, remembering what is missing.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path existing = std::filesystem::path(target);
  // Ends because "/" always exists. For "/v/a/b/c.md" where only "/v/a" exists, missing becomes
  // ["c.md", "b"] and existing "/v/a".
  while (!has_entry(existing)) {
    std::filesystem::path name = existing.filename();
    if (name.empty()) {  // "…/" at the end: the folder itself is the last name
      existing = existing.parent_path();
      continue;
    }
    missing.push_back(name);
    existing = existing.parent_path();
  }
  // A missing ".." cannot be resolved against a folder that does not exist, so it is refused
  // instead of being joined onto the anchor.
  for (const auto& name : missing) {
    if (name == "..") return core::refuse(kOutsideVault);
  }
  auto anchor = sys::canonical_path(existing);
  if (!anchor) return core::refuse("路径无效", sys::describe(anchor.error()));
  std::filesystem::path resolved = std::move(*anchor);
  // Joined in reverse, skipping ".": anchor "/v/a" with ["c.md", "b"] gives "/v/a/b/c.md".
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (*it != ".") resolved /= *it;
  }
  return resolved;
}

core::Result<std::filesystem::path> resolve_target_in_vault(std::string_view vault, std::string_view target) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  auto resolved = resolve_target_path(target);
  if (!resolved) return resolved;
  // A missing target is judged by the nearest folder that exists, which the resolved
  // path begins with.
  if (!path_within(root->path(), *resolved)) return core::refuse(kOutsideVault);
  return resolved;
}

bool path_within(const std::filesystem::path& base, const std::filesystem::path& candidate) {
  return sys::path_contains(base, candidate);
}

std::string windows_path_key(std::string_view text) {
  // White space is trimmed first, so "  \"/home/a.md\" " gives /home/a.md.
  std::string_view key = core::trim_unicode_whitespace(text);
  while (!key.empty() && key.front() == '"') key.remove_prefix(1);
  while (!key.empty() && key.back() == '"') key.remove_suffix(1);
  return std::string(key);
}

std::string slash_path_string(const std::filesystem::path& path) { return path.native(); }

}  // namespace qvl::app
