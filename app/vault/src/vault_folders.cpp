/*
 * Vault-level path commands: resolving a vault to its canonical text, making the default vault
 * folder under the user's documents folder, and making the inbox note, which happens under the
 * vault's operation lock.
 */
#include "vault_folders.h"

#include <cerrno>

#include "beneath_writes.h"
#include "create_folders.h"
#include "directory_handle.h"
#include "entry_status.h"
#include "operation_lock.h"
#include "user_folders.h"
#include "vault_guards.h"

namespace qvl::app {

TextResult<std::string> resolve_vault_path(std::string_view vault) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  return root->text();
}

TextResult<std::string> ensure_default_vault() {
  auto documents = sys::documents_folder();
  if (!documents) return refuse("无法获取文档目录: " + sys::describe(documents.error()));
  // The default vault's path is answered as built, not canonicalized.
  std::filesystem::path folder = *documents / kDefaultVaultName;
  auto made = sys::create_folders(folder, 0755);
  if (!made) return refuse("创建笔记目录失败: " + sys::describe(made.error()));
  return folder.native();
}

TextResult<std::string> ensure_inbox(const std::optional<std::filesystem::path>& config_dir, std::string_view vault) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  std::filesystem::path path = std::filesystem::path(vault) / kInboxName;
  // Anything already at the inbox's name, including a link, counts as present, and its path is
  // answered unchanged.
  if (sys::entry_facts(path, sys::LinkAtName::kAsIs)) return path.native();

  // The new file is created through a handle on the checked parent folder, not by the path the
  // page gave.
  auto checked = resolve_target_in_vault(vault, path.native());
  if (!checked) return std::unexpected(checked.error());
  auto dir = sys::DirectoryHandle::open(checked->parent_path());
  if (!dir) return refuse("创建收件箱失败: " + sys::describe(dir.error()));
  auto created = sys::create_new_file_beneath(*dir, kInboxName, kNewInboxText, 0644);
  // EEXIST counts as success: the file appeared between the check above and the creation.
  if (!created && created.error().code != EEXIST) {
    return refuse("创建收件箱失败: " + sys::describe(created.error()));
  }
  return path.native();
}

}  // namespace qvl::app
