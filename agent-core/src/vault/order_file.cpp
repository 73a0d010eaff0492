/*
 * Parses, reads, writes and updates the vault's order file. parse_vault_order_file turns text into
 * a VaultOrder, read_vault_order answers an empty order on any trouble, and vault_order_text with
 * write_vault_order build and atomically store the file. update_order_file instead edits the
 * parsed JSON in place when a plan moves notes, splitting each path with split_entry.
 */
#include "vault/order_file.h"

#include <string>
#include <utility>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "regular_file.h"
#include "vault/vault_file_member.h"

namespace qvl::core {
namespace {

// Category and entry name of a vault-relative path.
std::pair<std::string, std::string> split_entry(std::string_view path) {
  // Only the last "/" splits: "a/b/c.md" gives category "a/b" and name "c.md"; a top-level "c.md"
  // gives the category "".
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

bool holds_name(const Json& list, const std::string& name) {
  for (const auto& element : list) {
    if (element.is_string() && element.get_ref<const std::string&>() == name) return true;
  }
  return false;
}

}  // namespace

std::expected<VaultOrder, std::string> parse_vault_order_file(std::string_view text) {
  auto order = vault_file_member(text, "order");
  if (!order) return std::unexpected(order.error());
  VaultOrder out;
  // A category whose value is not a list, or a list holding anything but strings, refuses the
  // whole file.
  for (const auto& [category, names] : order->items()) {
    if (!names.is_array()) {
      return std::unexpected("the order of \"" + category + "\" is " + json_type_name(names) + ", not an array");
    }
    std::vector<std::string>& list = out[category];
    for (const auto& name : names) {
      if (!name.is_string()) {
        return std::unexpected("an entry of \"" + category + "\" is " + json_type_name(name) + ", not a string");
      }
      list.push_back(name.get<std::string>());
    }
  }
  return out;
}

VaultOrder read_vault_order(const sys::DirectoryHandle& root) {
  std::string bytes;
  auto read = sys::read_regular_file_beneath(root, kOrderFileName, bytes);
  // A read error, a false read, bad UTF-8 and a failed parse all answer the same empty order.
  if (!read || !*read || !is_valid_utf8(bytes)) return {};
  auto order = parse_vault_order_file(bytes);
  return order ? std::move(*order) : VaultOrder();
}

std::string vault_order_text(const VaultOrder& order) {
  Json file = Json::object();
  Json& categories = file["order"] = Json::object();
  for (const auto& [category, names] : order) categories[category] = names;
  return pretty_json(file);
}

Result<void> write_vault_order(CommitFiles& files, const sys::DirectoryHandle& folder, std::string_view name,
                               const VaultOrder& order) {
  return files.write_atomic(folder, name, vault_order_text(order), std::nullopt);
}

void update_order_file(Json& order_file, const PathMap& moves) {
  if (order_file.is_null()) order_file = Json::object();
  if (!order_file.is_object()) return;
  // An object without "order" gains "order": null, which the next test then leaves alone, so no
  // move is carried into it.
  if (!order_file.contains("order")) order_file["order"] = nullptr;
  Json& order = order_file["order"];
  if (!order.is_object()) return;

  for (const auto& [from, to] : moves) {
    auto [old_category, old_name] = split_entry(from);
    auto [new_category, new_name] = split_entry(to);

    // Example: moving "a/x.md" to "b/x.md" drops every "x.md" from the list of "a" and appends
    // "x.md" to the list of "b", creating that list when missing.
    if (auto it = order.find(old_category); it != order.end() && it->is_array()) {
      Json kept = Json::array();
      for (auto& element : *it) {
        if (element.is_string() && element.get_ref<const std::string&>() == old_name) continue;
        kept.push_back(std::move(element));
      }
      *it = std::move(kept);
    }
    auto list = order.find(new_category);
    // A new category that exists but is not a list is left as it is.
    if (list == order.end()) list = order.emplace(new_category, Json::array()).first;
    if (list->is_array() && !holds_name(*list, new_name)) list->push_back(new_name);
  }
}

}  // namespace qvl::core
