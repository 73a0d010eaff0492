#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "rpc_message.h"

namespace qvl::mcp {

// What a server announces about itself, in the initialize answer and in discovery.
struct ServerInfo {
  Json capabilities = Json{{"tools", Json::object()}};  // an object
  Json implementation = Json::object();                // serverInfo: {"name", "version", ...}
  std::optional<std::string> instructions;
};

// One request as the handler sees it.
struct RequestContext {
  Json id;                     // string or integer, echoed exactly in the answer
  std::string method;
  std::optional<Json> params;  // the object as received (the stateless envelope included)
  // The revision this request is served under: the negotiated one after initialize,
  // or the one its envelope names.
  std::string protocol_version;
  bool stateless = false;      // served under the stateless revision
  Json client_info;            // the client's implementation object, null when not given
  Json client_capabilities = Json::object();
  // Stopped when the client cancels the request or the service ends; no answer is sent
  // after that, so a handler may give up at once.
  std::stop_token stop;
};

// The server's side of the protocol. The library calls it from several threads at once:
// every request runs as a task of its own.
class Handler {
 public:
  virtual ~Handler() = default;

  // Called for every initialize and discovery answer and for the server identity that
  // stateless results carry; may change between calls.
  virtual ServerInfo server_info() = 0;

  // Every request the protocol layer does not answer itself (that is all but
  // initialize, ping, server/discover and subscriptions/listen). A result is a JSON
  // object written as the handshake revisions define it; the library adds what the
  // stateless revision requires. An exception becomes -32603.
  virtual Reply handle_request(const RequestContext& request) { return default_reply(request); }

  // The answers of a server that offers only tools: empty prompt, resource and template
  // lists, the empty completion, and -32601 with the method's name for anything else.
  static Reply default_reply(const RequestContext& request);
};

}  // namespace qvl::mcp
