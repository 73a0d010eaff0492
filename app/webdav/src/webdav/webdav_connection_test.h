#pragma once

#include <optional>
#include <string>

#include "base/fault.h"
#include "base/json.h"
#include "webdav/webdav_config.h"
#include "webdav/webdav_config_store.h"

namespace qvl::app {

struct WebDavTestResult {
  bool ok = false;
  std::string message;
};
core::OrderedJson webdav_test_result_value(const WebDavTestResult& result);

// One PROPFIND ("Depth: 0") of the remote folder with the settings of `form` as a save
// would store them, its password the stored one when the form's is empty, but nothing
// stored; with no form, with the stored settings. Its URL is built
// as the push builds it. 2xx answers "WebDAV 连接成功"; so does 404 (the push creates the
// folder), but only when a PROPFIND of the base address answers 2xx, so a mistyped server
// path is not taken for a missing folder. Any other status: ok false, "连接失败: HTTP {status}"
// with what the person can do where the status tells (webdav_status_text).
// A blank address: ok false, "请先填写 WebDAV 地址", nothing sent.
// Faults: the settings', kEmptyWebDavUrl, webdav_file_url's, the context "连接失败" with
// the client's text.
core::Result<WebDavTestResult> test_webdav_connection(WebDavConfigStore& settings,
                                                      const std::optional<WebDavConfig>& form);

}  // namespace qvl::app
