/*
 * Parses a small vault JSON file with the strict reader and returns one member, which must be an
 * object.
 */
#include "vault/vault_file_member.h"

#include "base/json_reader.h"

namespace qvl::core {

std::expected<Json, std::string> vault_file_member(std::string_view text, std::string_view member) {
  auto value = read_json(text, RepeatedKeys::kLaterWinsInside);
  if (!value) return std::unexpected(value.error());
  const Json* object = &*value;
  // Only an array of exactly one element is unwrapped; [{…},{…}] stays an array and is refused on
  // the next line.
  if (value->is_array() && value->size() == 1) object = &value->front();
  if (!object->is_object()) return std::unexpected("the file holds " + json_type_name(*object) + ", not an object");
  const std::string name(member);
  auto found = object->find(name);
  if (found == object->end()) return std::unexpected("missing member \"" + name + "\"");
  if (!found->is_object()) {
    return std::unexpected("\"" + name + "\" is " + json_type_name(*found) + ", not an object");
  }
  // A copy of the member is returned.
  return *found;
}

}  // namespace qvl::core
