/*
 * Holds the build-time update addresses and derives the site address from the manifest's.
 */
#include "update_sites.h"

#if !defined(QVL_UPDATE_MANIFEST_URL) || !defined(QVL_UPDATE_DOWNLOAD_HOST)
#error "QVL_UPDATE_MANIFEST_URL and QVL_UPDATE_DOWNLOAD_HOST are build settings"
#endif

namespace qvl::app {

std::string site_of(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::size_t path = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, path)) + "/";
}

// A function-local static is built once on first use, so every call returns the same object.
const UpdateSites& update_sites() {
  static const UpdateSites sites{QVL_UPDATE_MANIFEST_URL, site_of(QVL_UPDATE_MANIFEST_URL), QVL_UPDATE_DOWNLOAD_HOST};
  return sites;
}

}  // namespace qvl::app
