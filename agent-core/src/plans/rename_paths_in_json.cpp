#include "plans/rename_paths_in_json.h"

#include <set>

namespace qvl::core {

void rename_paths_in_json(Json& value, const std::map<std::string, std::string>& moves) {
  if (value.is_string()) {
    auto found = moves.find(value.get_ref<const std::string&>());
    if (found != moves.end()) value = found->second;
    return;
  }
  if (value.is_array()) {
    for (Json& element : value) rename_paths_in_json(element, moves);
    return;
  }
  if (!value.is_object()) return;

  Json rebuilt = Json::object();
  std::set<std::string> renamed_names;
  // Json keeps an object's members in byte order of their names, the order the walk needs.
  for (auto& [name, member] : value.items()) {
    rename_paths_in_json(member, moves);
    auto found = moves.find(name);
    bool renamed = found != moves.end();
    const std::string& new_name = renamed ? found->second : name;
    // Names are unique, so an unrenamed member can only meet one renamed onto its name.
    if (!renamed && renamed_names.contains(new_name)) continue;
    if (renamed) renamed_names.insert(new_name);
    rebuilt[new_name] = std::move(member);
  }
  value = std::move(rebuilt);
}

}  // namespace qvl::core
