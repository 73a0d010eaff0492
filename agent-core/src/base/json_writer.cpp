#include "base/json_writer.h"

namespace qvl::core {
namespace {

template <class BasicJson>
std::string dump(const BasicJson& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string compact_json(const Json& value) { return dump(value, -1); }
std::string compact_json(const OrderedJson& value) { return dump(value, -1); }
std::string pretty_json(const Json& value) { return dump(value, 2); }
std::string pretty_json(const OrderedJson& value) { return dump(value, 2); }

// nlohmann converts between its specialisations member by member; Json's object type is
// a byte-ordered map, so the conversion is the sort.
Json sorted_json(const OrderedJson& value) { return Json(value); }

}  // namespace qvl::core
