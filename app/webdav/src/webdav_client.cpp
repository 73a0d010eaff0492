/*
 * Shapes the HTTP requests the WebDAV code sends and turns status codes into text for messages.
 * webdav_request takes credentials, timeouts, zero redirects and the certificate choice from the
 * settings. webdav_upload_request starts from it and changes only the time limits for PUT.
 */
#include "webdav_client.h"

#include <chrono>

namespace qvl::app {

http::Request webdav_request(const WebDavConfig& config, std::string method, std::string url) {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.basic = http::BasicCredentials{config.username, config.password};
  request.limits.connect = std::chrono::seconds(15);
  request.limits.total = std::chrono::seconds(120);
  request.max_redirects = 0;
  request.accept_invalid_certs = config.accept_invalid_certs;
  return request;
}

http::Request webdav_upload_request(const WebDavConfig& config, std::string url) {
  http::Request request = webdav_request(config, "PUT", std::move(url));
  // An upload replaces the 120-second total with the low-speed pair (1 byte over 60 seconds), so a
  // large file is limited by its progress rather than by its total time.
  request.limits.total = std::chrono::milliseconds(0);
  request.limits.low_speed_bytes = 1;
  request.limits.low_speed_time = std::chrono::seconds(60);
  return request;
}

std::string http_status_text(std::uint16_t status) {
  std::string_view phrase = http::reason_phrase(status);
  // 404 gives "404 Not Found"; a code with no known phrase gives the number followed by "<unknown
  // status code>".
  return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

}  // namespace qvl::app
