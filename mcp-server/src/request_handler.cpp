#include "request_handler.h"

#include "json_writer.h"
#include "tool_call_admission.h"

namespace qvl::server {
namespace {

using mcp::Json;

// A tool failure as the client reads it: never a JSON-RPC error, always a result marked
// as an error with {"error": {"code", "message"}} as its text item and structured content.
Json fault_tool_result(const core::Fault& fault) {
  Json value = {{"error", {{"code", fault.code}, {"message", fault.message}}}};
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", core::compact_json(value)}}})},
              {"structuredContent", value},
              {"isError", true}};
}

}  // namespace

mcp::Reply handle_request(const McpServer& server, const mcp::RequestContext& request) {
  if (request.method == "tools/list") return Json{{"tools", Json::array()}};
  if (request.method == "tools/call") {
    auto slot = admit_tool_call(server.gate);
    if (!slot) return fault_tool_result(update_refusal());
    return fault_tool_result(core::new_fault("UNKNOWN_TOOL", "不支持的工具"));
  }
  return mcp::Handler::default_reply(request);
}

}  // namespace qvl::server
