#include "base/json_src_strings.h"

#include <utility>

namespace qvl::core {
namespace {

// Depth-first in walk order with an explicit stack. `Node` is `const Json` or `Json`.
// `take` is called with each string found directly under a "src" key.
template <class Node, class Take>
void walk_src_strings(Node& root, Take&& take) {
  struct Pending {
    Node* node;
    bool under_src;
  };
  std::vector<Pending> pending{{&root, false}};
  while (!pending.empty()) {
    Pending at = pending.back();
    pending.pop_back();
    if (at.under_src) {
      if (at.node->is_string()) take(*at.node);
      continue;
    }
    if (at.node->is_array()) {
      for (auto it = at.node->rbegin(); it != at.node->rend(); ++it) pending.push_back({&*it, false});
    } else if (at.node->is_object()) {
      // Json objects iterate in byte order of their keys; pushed backwards, they pop in it.
      for (auto it = at.node->rbegin(); it != at.node->rend(); ++it) {
        pending.push_back({&it.value(), it.key() == "src"});
      }
    }
  }
}

}  // namespace

std::vector<std::string> json_src_strings(const Json& value) {
  std::vector<std::string> out;
  walk_src_strings(value, [&](const Json& text) { out.push_back(text.get_ref<const std::string&>()); });
  return out;
}

void replace_json_src_strings(Json& value,
                              const std::function<std::string(std::string_view)>& replace) {
  walk_src_strings(value, [&](Json& text) {
    std::string next = replace(text.get_ref<const std::string&>());
    text = std::move(next);
  });
}

}  // namespace qvl::core
