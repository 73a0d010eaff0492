/*
 * Loads and stores the vault's order map. Loading opens the vault folder and reads the file with
 * no lock and no report; saving takes the operation lock, checks the vault and the order file's
 * own entry, then writes through the opened folder.
 */
#include "vault/vault_order.h"

#include "directory_handle.h"
#include "vault/operation_lock.h"
#include "vault/vault_guards.h"
#include "vault/vault_place.h"

namespace qvl::app {

OrderMap load_vault_order(std::string_view vault) {
  auto root = sys::DirectoryHandle::open(std::filesystem::path(vault));
  if (!root) return {};
  return core::read_vault_order(*root);
}

core::Result<void> save_vault_order(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                  const OrderMap& order, core::CommitFiles& files) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  // entry_in_vault keeps the file's last name as it is, so a link at that name is replaced rather
  // than written through.
  auto place = entry_in_vault(vault, (root->path() / core::kOrderFileName).native());
  if (!place) return std::unexpected(place.error());
  auto written = core::write_vault_order(files, place->place.root, place->place.relative, order);
  if (!written) return core::refuse("保存排序失败", written.error().message);
  return {};
}

}  // namespace qvl::app
