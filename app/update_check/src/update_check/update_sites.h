#pragma once

#include <string>

namespace qvl::app {

// The maker's addresses, fixed when the program is built (no setting or environment
// variable changes them at run time). The page is built with the same values.
struct UpdateSites {
  // The manifest, "version.json" on the maker's site.
  std::string manifest_url;
  // The host of the download addresses; the only one the page opens them on.
  std::string download_host;
};

const UpdateSites& update_sites();

}  // namespace qvl::app
