#pragma once

#include <string>
#include <string_view>

namespace qvl::app {

// The maker's addresses, fixed when the program is built (no setting or environment
// variable changes them at run time).
struct UpdateSites {
  // The manifest, "version.json" on the maker's site.
  std::string manifest_url;
  // The site itself: the manifest address up to its path, as the "打开官网" button opens it.
  std::string site_url;
  // The only host the page opens a download address on.
  std::string download_host;
};

const UpdateSites& update_sites();

// "https://host:port/" of an absolute address; the address itself when it has no path.
std::string site_of(std::string_view url);

}  // namespace qvl::app
