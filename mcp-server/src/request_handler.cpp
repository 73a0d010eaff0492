/*
 * Answers the library's tools/list and tools/call requests. A call goes through four steps in
 * order: admission through the update gate, the arguments made into an object, the vault pinned,
 * and the tool handed to core::app_request with run_tool_offline as its offline road. The
 * admission slot is a local of serve_call_tool, so it stays held until the reply is built. One pin
 * serves both the capability probe and the call itself.
 */
#include "request_handler.h"

#include "vault/app_request.h"
#include "local_execution.h"
#include "tool_call_admission.h"
#include "tool_catalogue.h"
#include "tool_result.h"
#include "vault_guard.h"

namespace qvl::server {
namespace {

using mcp::Json;

// Every request to the desktop program goes through here, so the get_status probe and the real
// call use the same offline road and the same pin.
core::Result<Json> ask_app(const ToolServerState& server, std::string_view name, const Json& args,
                           const core::VaultPin& pin, std::stop_token stop) {
  return core::app_request(server.config_dir, name, args, pin, run_tool_offline, std::move(stop));
}

core::Result<Json> call_tool(const ToolServerState& server, std::string_view name, const Json& args,
                             std::stop_token stop) {
  auto pin = pin_authorised_vault(server);
  if (!pin) return std::unexpected(pin.error());
  // The probe runs before the export, so a desktop program that cannot do sectionDate or fileName
  // refuses before anything is exported.
  if (needs_export_capability_check(name, args)) {
    auto status = ask_app(server, "get_status", Json::object(), *pin, stop);
    if (!status) return status;
    if (auto able = check_export_capabilities(*status, args); !able) return std::unexpected(able.error());
  }
  auto value = ask_app(server, name, args, *pin, std::move(stop));
  // Only a successful get_status gets the server's own versions added; a Fault, or any other
  // tool's value, passes through as it is.
  if (value && name == "get_status") return add_server_versions(*std::move(value));
  return value;
}

mcp::Reply serve_call_tool(const ToolServerState& server, const mcp::RequestContext& request) {
  auto slot = admit_tool_call(server);
  if (!slot) return fault_tool_result(update_refusal());

  // The library has already refused a call whose name is not a text or whose arguments
  // are neither an object nor null.
  const Json& params = *request.params;
  std::string name = params.at("name").get<std::string>();
  Json args = params.value("arguments", Json());
  if (args.is_null()) args = Json::object();

  auto value = call_tool(server, name, args, request.stop);
  return value ? call_tool_result(name, *value) : fault_tool_result(value.error());
}

}  // namespace

mcp::Reply handle_request(const ToolServerState& server, const mcp::RequestContext& request) {
  if (request.method == "tools/list") return Json{{"tools", tool_catalogue()}};
  if (request.method == "tools/call") return serve_call_tool(server, request);
  return mcp::Handler::default_reply(request);
}

}  // namespace qvl::server
