/*
 * Tests the WebDAV settings with one or two PROPFIND requests and turns the answers into a result
 * for the page. The settings are either the form merged with the stored password or the stored
 * ones. The folder URL is built with webdav_file_url as the push builds it. On a 404, the base
 * address is asked as well, to tell a missing folder from a wrong address. Transport failures and
 * URL errors become faults; unsuccessful statuses become an ok-false result.
 */
#include "webdav/webdav_connection_test.h"

#include "base/unicode_text.h"
#include "webdav/webdav_client.h"
#include "webdav/webdav_config_store.h"
#include "webdav/webdav_url.h"

namespace qvl::app {
namespace {

constexpr std::string_view kConnected = "WebDAV 连接成功";

core::Result<std::uint16_t> propfind(const WebDavConfig& config, std::string url) {
  http::Request request = webdav_request(config, "PROPFIND", std::move(url));
  // Depth 0 asks about the folder itself, not its children, so the answer does not list the
  // folder's contents.
  request.headers = {{"Depth", "0"}};
  auto answer = http::perform(request);
  if (!answer) return core::refuse("连接失败", webdav_failure_text(answer.error()));
  return answer->status;
}

WebDavTestResult refused(std::uint16_t status) { return {false, "连接失败: HTTP " + webdav_status_text(status)}; }

}  // namespace

core::OrderedJson webdav_test_result_value(const WebDavTestResult& result) {
  core::OrderedJson value = core::OrderedJson::object();
  value["ok"] = result.ok;
  value["message"] = result.message;
  return value;
}

core::Result<WebDavTestResult> test_webdav_connection(WebDavConfigStore& settings,
                                                      const std::optional<WebDavConfig>& form) {
  core::Result<WebDavConfig> config;
  if (form) {
    // The form's password, or the stored one when the form leaves it empty; nothing of
    // the form is stored.
    std::string kept;
    // The store is read only when the form gives no password, so a form with its own password is
    // tested without reading the store at all.
    if (form->password.empty()) {
      auto stored = stored_webdav_password(settings);
      if (!stored) return std::unexpected(stored.error());
      kept = std::move(*stored);
    }
    config = webdav_config_from_form(*form, std::move(kept));
  } else {
    config = read_webdav_config(settings);
  }
  if (!config) return std::unexpected(config.error());
  // Checked before normalising, so a blank address yields an ok-false result instead of the
  // kEmptyWebDavUrl fault that normalize_webdav_url would return.
  if (core::trim_unicode_whitespace(config->url).empty()) return WebDavTestResult{false, "请先填写 WebDAV 地址"};
  auto base = normalize_webdav_url(config->url);
  if (!base) return std::unexpected(base.error());
  const std::string remote = normalize_remote_path(config->remote_path);
  auto folder_url = webdav_file_url(*base, remote, "");
  if (!folder_url) return std::unexpected(folder_url.error());

  auto status = propfind(*config, *folder_url);
  if (!status) return std::unexpected(status.error());
  if (is_success(*status)) return WebDavTestResult{true, std::string(kConnected)};
  // Any status other than 404 is final. For example, 401 gives "连接失败: HTTP 401
  // Unauthorized（用户名或密码错误）".
  if (*status != 404) return refused(*status);

  auto base_url = webdav_file_url(*base, "", "");
  if (!base_url) return std::unexpected(base_url.error());
  // When the remote path normalises to "" (as "/" does), the folder URL is the base URL, and a
  // second PROPFIND would only repeat the 404.
  if (*base_url == *folder_url) return refused(*status);
  auto base_status = propfind(*config, *base_url);
  if (!base_status) return std::unexpected(base_status.error());
  if (is_success(*base_status)) return WebDavTestResult{true, std::string(kConnected)};
  // The folder's own answer is the one the user can act on: the address is wrong.
  return refused(*status);
}

}  // namespace qvl::app
