#pragma once

#include <string_view>

namespace qvl::sys {

// A name that stays inside the folder it is looked up in: not empty, not "." or "..",
// without "/" or a NUL byte.
inline bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace qvl::sys
