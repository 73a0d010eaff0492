/*
 * Builds the HTTP requests that every WebDAV call sends, and turns statuses and transport failures
 * into the texts the person sees. webdav_upload_request starts from webdav_request and changes
 * only the time limits, so uploads keep the same credentials, redirect rule and certificate
 * setting.
 */
#include "webdav/webdav_client.h"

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
  // A total limit of zero means the whole exchange has no cap. The low-speed pair below is what
  // ends a stalled upload: less than 1 byte moved in 60 s.
  request.limits.total = std::chrono::milliseconds(0);
  request.limits.low_speed_bytes = 1;
  request.limits.low_speed_time = std::chrono::seconds(60);
  return request;
}

std::string http_status_text(std::uint16_t status) {
  std::string_view phrase = http::reason_phrase(status);
  // An empty phrase from reason_phrase marks a code that has no standard phrase. Such a code gives
  // "<code> <unknown status code>".
  return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

std::string webdav_status_text(std::uint16_t status) {
  std::string text = http_status_text(status);
  // Only 401 and 403 get a hint. Every other status is the bare http_status_text.
  if (status == 401) text += "（用户名或密码错误）";
  if (status == 403) text += "（该账户无权访问此目录）";
  return text;
}

std::string webdav_failure_text(const http::Failure& failure) {
  if (!failure.certificate_refused) return failure.message;
  return failure.message + "；若服务器使用自签名证书，可在设置 → 同步中勾选「信任自签名证书」";
}

}  // namespace qvl::app
