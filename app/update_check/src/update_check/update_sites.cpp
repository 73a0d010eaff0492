/*
 * Builds the manifest address and download host set at build time into one record on the first
 * call, then returns that same record to every caller.
 */
#include "update_check/update_sites.h"

#if !defined(QVL_UPDATE_MANIFEST_URL) || !defined(QVL_UPDATE_DOWNLOAD_HOST)
#error "QVL_UPDATE_MANIFEST_URL and QVL_UPDATE_DOWNLOAD_HOST are build settings"
#endif

namespace qvl::app {

const UpdateSites& update_sites() {
  static const UpdateSites sites{QVL_UPDATE_MANIFEST_URL, QVL_UPDATE_DOWNLOAD_HOST};
  return sites;
}

}  // namespace qvl::app
