#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "rpc_message.h"

namespace qvl::mcp {

// Keys of the per-request `_meta` envelope of the stateless revision.
inline constexpr std::string_view kProtocolVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kClientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view kClientInfoKey = "io.modelcontextprotocol/clientInfo";
inline constexpr std::string_view kServerInfoKey = "io.modelcontextprotocol/serverInfo";
inline constexpr std::string_view kSubscriptionIdKey = "io.modelcontextprotocol/subscriptionId";

struct Envelope {
  std::string protocol_version;
  Json client_info;  // null when not given
  Json client_capabilities = Json::object();
};

// Whether a request's params carry a protocol version in `_meta`: such a request is
// served statelessly, whatever came before it on the stream.
bool carries_envelope(const std::optional<Json>& params);

// Checks the envelope of such a request: -32022 (with the supported and the requested
// versions as data) for a revision the library does not serve statelessly, -32602 for a
// missing or malformed member.
std::expected<Envelope, RpcError> read_envelope(const Json& params);

// A stateless result as the revision wants it: "resultType" "complete", the cache hints
// of the cacheable lists (immediately stale, private), and the server's identity in
// `_meta`. Members the handler set itself stay.
Json stamp_stateless_result(std::string_view method, Json result, const Json& server_implementation);

// The stateless revision has no "resource not found" code of its own; -32602 replaces it.
RpcError stateless_error(RpcError error);

// The `_meta` a client puts on each stateless request.
Json envelope_meta(std::string_view protocol_version, const Json& client_info,
                   const Json& client_capabilities);

}  // namespace qvl::mcp
