#pragma once

#include <string>

#include "base/json.h"

namespace qvl::app {

// The text member `key` of `value` (a page's answer, a tool's arguments), read where only
// a text can mean something: a missing member, one of another type, or a value that is
// no object count as the empty text, which the caller then refuses or passes over.
std::string lenient_text(const core::Json& value, const char* key);

}  // namespace qvl::app
