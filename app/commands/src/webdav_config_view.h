#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qvl::app {

// The page's view of the stored WebDAV settings, given as the body's compact JSON text of
// an object with "enabled", "url", "username", "password", "remotePath",
// "syncIntervalMs" and "acceptInvalidCerts": the six settings in that order, the
// password left out, and "hasPassword" true exactly when the stored password is not
// empty (blanks count as set). Missing members are left out of the view.
std::expected<std::string, std::string> webdav_config_view(std::string_view stored_json);

}  // namespace qvl::app
