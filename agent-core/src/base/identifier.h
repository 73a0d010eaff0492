#pragma once

#include <string>

namespace qvl::core {

// A fresh UUID version 4 from the kernel's random source, 36 lower-case characters
// with hyphens. Serves as grant generations, pipe tokens and temporary file names.
std::string new_identifier();

}  // namespace qvl::core
