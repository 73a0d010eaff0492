/*
 * Answers the folders the page starts from: the canonical text of a chosen vault, the default
 * vault under the user's Documents folder (created with its ancestors), and the vault's inbox
 * note, created under the vault's operation lock only when nothing has its name.
 */
#include "vault/vault_folders.h"

#include <cerrno>

#include "beneath_writes.h"
#include "create_folders.h"
#include "entry_status.h"
#include "vault/operation_lock.h"
#include "user_folders.h"
#include "vault/vault_guards.h"
#include "vault/vault_place.h"

namespace qvl::app {

core::Result<std::string> resolve_vault_path(std::string_view vault) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  return root->text();
}

core::Result<std::string> ensure_default_vault() {
  auto documents = sys::documents_folder();
  if (!documents) return core::refuse("无法获取文档目录", sys::describe(documents.error()));
  std::filesystem::path folder = *documents / kDefaultVaultName;
  auto made = sys::create_folders(folder, 0755);
  if (!made) return core::refuse("创建笔记目录失败", sys::describe(made.error()));
  return folder.native();
}

core::Result<std::string> ensure_inbox(const std::optional<std::filesystem::path>& config_dir, std::string_view vault) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  std::filesystem::path path = std::filesystem::path(vault) / kInboxName;
  // Any entry at the name counts, a link not followed, so an existing file, folder or link is
  // answered without creating anything.
  if (sys::entry_facts(path, sys::LinkAtName::kAsIs)) return path.native();

  auto place = place_in_vault(vault, path.native());
  if (!place) return std::unexpected(place.error());
  auto created = sys::create_file_beneath(place->place.root, place->place.relative, kNewInboxText, 0644);
  // EEXIST means something took the name between the check above and this create; the path is
  // answered as for an existing entry.
  if (!created && created.error().code != EEXIST) {
    return core::refuse("创建收件箱失败", sys::describe(created.error()));
  }
  return path.native();
}

}  // namespace qvl::app
