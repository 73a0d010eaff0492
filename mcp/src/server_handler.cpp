/*
 * Gives a server that offers only tools its fallback answers: empty results for four list and
 * completion methods, and a method-not-found failure for any other method.
 */
#include "server_handler.h"

namespace qvl::mcp {

Reply Handler::default_reply(const RequestContext& request) {
  const std::string& m = request.method;
  if (m == "prompts/list") return Json{{"prompts", Json::array()}};
  if (m == "resources/list") return Json{{"resources", Json::array()}};
  if (m == "resources/templates/list") return Json{{"resourceTemplates", Json::array()}};
  if (m == "completion/complete") return Json{{"completion", Json{{"values", Json::array()}}}};
  // Every other method, tools/call included, fails with kMethodNotFound and the method's name.
  return rpc_failure(kMethodNotFound, m);
}

}  // namespace qvl::mcp
