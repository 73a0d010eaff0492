/*
 * Reads a string member, yielding empty text for non-objects, missing members or non-string
 * values.
 */
#include "agent/lenient_text.h"

namespace qvl::app {

std::string lenient_text(const core::Json& value, const char* key) {
  if (!value.is_object()) return {};
  auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace qvl::app
