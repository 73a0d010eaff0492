/*
 * Parses a JSON text and returns a copy of one named member, refusing unless the value, or the
 * only element of a one-element array, is an object whose member is itself an object.
 */
#include "vault_file_member.h"

#include "base/json_reader.h"

namespace qvl::app {

core::Result<core::Json> vault_file_member(std::string_view text, std::string_view member) {
  auto value = core::read_json(text, core::RepeatedKeys::kLaterWinsInside);
  if (!value) return core::refuse(value.error());
  const core::Json* object = &*value;
  // [{"order": {}}] is read as {"order": {}}; arrays of any other length are refused as not an
  // object.
  if (value->is_array() && value->size() == 1) object = &value->front();
  if (!object->is_object()) return core::refuse("the file holds " + core::json_type_name(*object) + ", not an object");
  const std::string name(member);
  auto found = object->find(name);
  if (found == object->end()) return core::refuse("missing member \"" + name + "\"");
  // Each refusal names the JSON type that was found, such as "\"order\" is array, not an object".
  if (!found->is_object()) return core::refuse("\"" + name + "\" is " + core::json_type_name(*found) + ", not an object");
  return *found;
}

}  // namespace qvl::app
