#include "vault/order_file.h"

#include <string>
#include <utility>

namespace qvl::core {
namespace {

// Category and entry name of a vault-relative path.
std::pair<std::string, std::string> split_entry(std::string_view path) {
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

void update_order_file(Json& order_file, const PathMap& moves) {
  if (order_file.is_null()) order_file = Json::object();
  if (!order_file.is_object()) return;
  if (!order_file.contains("order")) order_file["order"] = nullptr;
  Json& order = order_file["order"];
  if (!order.is_object()) return;

  for (const auto& [from, to] : moves) {
    auto [old_category, old_name] = split_entry(from);
    auto [new_category, new_name] = split_entry(to);

    if (auto it = order.find(old_category); it != order.end() && it->is_array()) {
      Json kept = Json::array();
      for (auto& element : *it) {
        if (element.is_string() && element.get_ref<const std::string&>() == old_name) continue;
        kept.push_back(std::move(element));
      }
      *it = std::move(kept);
    }
    auto list = order.find(new_category);
    if (list == order.end()) list = order.emplace(new_category, Json::array()).first;
    if (list->is_array() && !holds_name(*list, new_name)) list->push_back(new_name);
  }
}

}  // namespace qvl::core
