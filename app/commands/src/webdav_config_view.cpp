/*
 * Turns the stored WebDAV settings text into the page's view of them, copying the listed settings
 * that are present and reporting only whether a password is set.
 */
#include "webdav_config_view.h"

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace qvl::app {

std::expected<std::string, std::string> webdav_config_view(std::string_view stored_json) {
  auto stored = core::read_json(stored_json);
  // Unparsable text and any JSON that is not an object both give the same refusal.
  if (!stored || !stored->is_object()) return std::unexpected(std::string("读取 WebDAV 配置失败: 不是对象"));
  core::OrderedJson view = core::OrderedJson::object();
  for (const char* key : {"enabled", "url", "username", "remotePath", "syncIntervalMs", "acceptInvalidCerts"}) {
    auto found = stored->find(key);
    if (found != stored->end()) view[key] = *found;
  }
  auto password = stored->find("password");
  // A password that is not a string, such as a number, counts as not set.
  view["hasPassword"] = password != stored->end() && password->is_string() && !password->get<std::string>().empty();
  return core::compact_json(view);
}

}  // namespace qvl::app
