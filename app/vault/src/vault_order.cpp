/*
 * Reads and writes the vault's manual order file. parse_vault_order_file takes the "order" member
 * through vault_file_member and checks that every value is a list of texts. load_vault_order reads
 * the file beneath the vault's open folder and answers an empty map on any failure.
 * save_vault_order serializes with vault_order_text and writes atomically under the vault's
 * operation lock.
 */
#include "vault_order.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "directory_handle.h"
#include "operation_lock.h"
#include "regular_file.h"
#include "vault/order_file.h"
#include "vault_guards.h"
#include "vault_file_member.h"
#include "vault_place.h"

namespace qvl::app {
core::Result<OrderMap> parse_vault_order_file(std::string_view text) {
  auto order = vault_file_member(text, "order");
  if (!order) return std::unexpected(order.error());
  OrderMap out;
  // {"order": {"": ["a", "b"], "x": []}} gives "" → [a, b] and "x" → []; a category with an empty
  // list is still kept.
  for (const auto& [category, names] : order->items()) {
    if (!names.is_array()) {
      return core::refuse("the order of \"" + category + "\" is " + core::json_type_name(names) + ", not an array");
    }
    // The key is inserted before its names are checked, but any bad name refuses the whole parse,
    // so no partial map is returned.
    std::vector<std::string>& list = out[category];
    for (const auto& name : names) {
      if (!name.is_string()) {
        return core::refuse("an entry of \"" + category + "\" is " + core::json_type_name(name) + ", not a string");
      }
      list.push_back(name.get<std::string>());
    }
  }
  return out;
}

OrderMap load_vault_order(std::string_view vault) {
  auto root = sys::DirectoryHandle::open(std::filesystem::path(vault));
  if (!root) return {};
  std::string bytes;
  auto read = sys::read_regular_file_beneath(*root, core::kOrderFileName, bytes);
  // A missing file, a non-regular file, a failed read or bytes that are not UTF-8 all answer the
  // empty map without a report.
  if (!read || !*read || !core::is_valid_utf8(bytes)) return {};
  auto order = parse_vault_order_file(bytes);
  return order ? std::move(*order) : OrderMap();
}

std::string vault_order_text(const OrderMap& order) {
  core::Json file = core::Json::object();
  core::Json& categories = file["order"] = core::Json::object();
  for (const auto& [category, names] : order) categories[category] = names;
  return core::pretty_json(file);
}

core::Result<void> save_vault_order(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                  const OrderMap& order, core::CommitFiles& files) {
  // The lock is taken before the root is resolved, so the vault cannot change between the check
  // and the write.
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  auto place = entry_in_vault(vault, (root->path() / core::kOrderFileName).native());
  if (!place) return std::unexpected(place.error());
  // The write goes through the place's root and relative name, found by entry_in_vault for the
  // order file's path inside the root.
  auto written = files.write_atomic(place->place.root, place->place.relative, vault_order_text(order), std::nullopt);
  if (!written) return core::refuse("保存排序失败", written.error().message);
  return {};
}

}  // namespace qvl::app
