#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qvl::core {

// The media sources named in a `data-items` value: every string held directly under a key
// "src", at any depth. Arrays are walked element by element, objects member by member in
// byte order of their keys; a "src" member whose value is not a string is skipped, not
// walked into. The walk needs no recursion, so any value that exists can be walked.
std::vector<std::string> json_src_strings(const Json& value);

// Replaces, in place, each string that json_src_strings would take by `replace(string)`.
void replace_json_src_strings(Json& value,
                              const std::function<std::string(std::string_view)>& replace);

}  // namespace qvl::core
