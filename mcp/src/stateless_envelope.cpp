/*
 * Reads and writes the per-request `_meta` envelope of the stateless revision. carries_envelope
 * decides whether a request takes the stateless path at all. read_envelope then checks the
 * version, the capabilities and the optional client info in that order, and returns the first
 * failure as an RpcError. On the way out, stamp_stateless_result fills defaults into a handler's
 * result without overwriting members the handler set, and stateless_error remaps one code.
 * envelope_meta builds the same `_meta` from the client side, and meta_of is the shared gate: only
 * an object `_meta` inside object params counts.
 */
#include "stateless_envelope.h"

#include <array>

#include "protocol_version.h"

namespace qvl::mcp {
namespace {

// Returns null unless params is an object whose `_meta` is itself an object, so callers treat a
// non-object `_meta` exactly like an absent one.
const Json* meta_of(const Json& params) {
  if (!params.is_object()) return nullptr;
  auto meta = params.find("_meta");
  if (meta == params.end() || !meta->is_object()) return nullptr;
  return &*meta;
}

// A linear scan over six names; only these methods get the ttlMs and cacheScope defaults in
// stamp_stateless_result.
bool is_cacheable(std::string_view method) {
  static constexpr std::array<std::string_view, 6> kCacheable = {
      "server/discover", "tools/list",     "prompts/list", "resources/list",
      "resources/templates/list", "resources/read"};
  for (auto m : kCacheable) {
    if (m == method) return true;
  }
  return false;
}

// Builds the "supported" array of the unsupported-version error data, copying each view into an
// owned string.
Json supported_list() {
  Json list = Json::array();
  for (auto v : supported_protocol_versions()) list.push_back(std::string(v));
  return list;
}

}  // namespace

// False for absent params, a non-object `_meta` or a `_meta` without the version key. The
// version's type is not checked here, so a non-string version still routes to read_envelope, which
// refuses it.
bool carries_envelope(const std::optional<Json>& params) {
  if (!params) return false;
  const Json* meta = meta_of(*params);
  return meta && meta->contains(kProtocolVersionKey);
}

std::expected<Envelope, RpcError> read_envelope(const Json& params) {
  const Json* meta = meta_of(params);
  if (!meta || !meta->contains(kProtocolVersionKey)) {
    return rpc_failure(kInvalidParams, "Invalid params: _meta lacks " + std::string(kProtocolVersionKey));
  }
  const Json& version = meta->at(kProtocolVersionKey);
  if (!version.is_string()) {
    return rpc_failure(kInvalidParams,
                       "Invalid params: _meta " + std::string(kProtocolVersionKey) + " must be a string");
  }
  const auto& requested = version.get_ref<const std::string&>();
  // A well-formed string that is not served statelessly gets kUnsupportedProtocolVersion rather
  // than kInvalidParams, with both the supported list and the requested string as data.
  if (!is_supported_stateless_version(requested)) {
    return rpc_failure(kUnsupportedProtocolVersion, "Unsupported protocol version",
                       Json{{"supported", supported_list()}, {"requested", requested}});
  }
  Envelope envelope;
  envelope.protocol_version = requested;
  // Capabilities are required and must be an object. The version is checked first, so a request
  // with both wrong reports the version.
  auto caps = meta->find(kClientCapabilitiesKey);
  if (caps == meta->end() || !caps->is_object()) {
    return rpc_failure(kInvalidParams, "Invalid params: _meta " + std::string(kClientCapabilitiesKey) +
                                           " must be an object");
  }
  envelope.client_capabilities = *caps;
  // clientInfo is optional: if it is absent, client_info stays null; if it is present but not an
  // object, it is refused.
  if (auto info = meta->find(kClientInfoKey); info != meta->end()) {
    if (!info->is_object()) {
      return rpc_failure(kInvalidParams,
                         "Invalid params: _meta " + std::string(kClientInfoKey) + " must be an object");
    }
    envelope.client_info = *info;
  }
  return envelope;
}

Json stamp_stateless_result(std::string_view method, Json result, const Json& server_implementation) {
  // Arrays and scalars pass through unstamped.
  if (!result.is_object()) return result;
  if (!result.contains("resultType")) result["resultType"] = "complete";
  if (is_cacheable(method)) {
    if (!result.contains("ttlMs")) result["ttlMs"] = 0;
    if (!result.contains("cacheScope")) result["cacheScope"] = "private";
  }
  // An existing non-object `_meta` is left untouched, and an existing serverInfo key is kept.
  auto meta = result.find("_meta");
  if (meta == result.end()) {
    result["_meta"] = Json{{std::string(kServerInfoKey), server_implementation}};
  } else if (meta->is_object() && !meta->contains(kServerInfoKey)) {
    (*meta)[std::string(kServerInfoKey)] = server_implementation;
  }
  return result;
}

RpcError stateless_error(RpcError error) {
  // Only this one code changes; the message and data stay as they were.
  if (error.code == kResourceNotFound) error.code = kInvalidParams;
  return error;
}

Json envelope_meta(std::string_view protocol_version, const Json& client_info,
                   const Json& client_capabilities) {
  Json meta = {{std::string(kProtocolVersionKey), std::string(protocol_version)},
               {std::string(kClientCapabilitiesKey), client_capabilities}};
  // A null client_info is omitted, matching read_envelope's null for an absent clientInfo.
  if (!client_info.is_null()) meta[std::string(kClientInfoKey)] = client_info;
  return meta;
}

}  // namespace qvl::mcp
