#pragma once

#include <cstdint>
#include <string>

#include "http/http_client.h"
#include "webdav/webdav_config.h"

namespace qvl::app {

// A request to the WebDAV server of `config`: Basic credentials of the stored user name
// and password, 15 s to connect, 120 s for the whole exchange, the certificate check
// skipped only when the user trusts the server's own certificate. No redirect is ever
// followed, so the credentials never reach another host.
http::Request webdav_request(const WebDavConfig& config, std::string method, std::string url);

// The same for sending a body of any size: no cap on the whole exchange, which would
// fail every large file on a slow line, but a transfer that moves nothing for 60 s ends.
http::Request webdav_upload_request(const WebDavConfig& config, std::string url);

// A 2xx status.
inline bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// "409 Conflict": the code, a space and its standard reason phrase, or
// "<unknown status code>" for a code without one.
std::string http_status_text(std::uint16_t status);

// http_status_text with what the person can do about it, where the status tells:
// "401 Unauthorized（用户名或密码错误）".
std::string webdav_status_text(std::uint16_t status);

// A transport failure's text, with the setting that mends a refused certificate.
std::string webdav_failure_text(const http::Failure& failure);

}  // namespace qvl::app
