#pragma once

#include <string>
#include <string_view>

namespace qvl::app {

// A vault-relative path as the page sends it, read the way every vault command reads one:
// white space at both ends removed and every "\" taken as "/" (the page may have built it
// on another system). Nothing else is judged here: the guards judge the place.
std::string page_relative_path(std::string_view text);

}  // namespace qvl::app
