#pragma once

#include <string>
#include <string_view>

namespace qvl::core {

// A fresh UUID version 4 from the kernel's random source, 36 lower-case characters
// with hyphens. Serves as grant generations, pipe tokens and temporary file names.
std::string new_identifier();

// Whether `text` has the form new_identifier gives: 36 characters, lower-case hex digits
// with hyphens after the 8th, 12th, 16th and 20th.
bool has_identifier_form(std::string_view text);

}  // namespace qvl::core
