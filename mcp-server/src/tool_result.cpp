#include "tool_result.h"

#include "base/json_writer.h"

namespace qvl::server {

core::Json value_tool_result(const core::Json& value) {
  core::Json result = {
      {"content", core::Json::array({core::Json{{"type", "text"}, {"text", core::compact_json(value)}}})},
      {"isError", false}};
  if (value.is_object()) result["structuredContent"] = value;
  return result;
}

core::Json fault_tool_result(const core::Fault& fault) {
  core::Json result = value_tool_result({{"error", {{"code", fault.code}, {"message", fault.message}}}});
  result["isError"] = true;
  return result;
}

core::Json add_server_versions(core::Json status) {
  if (status.is_null()) status = core::Json::object();
  if (!status.is_object()) return status;
  status["mcpVersion"] = std::string(kServerVersion);
  status["updateProtocol"] = kUpdateProtocol;
  return status;
}

}  // namespace qvl::server
