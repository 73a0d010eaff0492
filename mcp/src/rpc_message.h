#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qvl::mcp {

using core::Json;

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// Stateless revision: the request names a revision the server does not speak.
inline constexpr int kUnsupportedProtocolVersion = -32022;
// Handshake revisions' "resource not found"; the stateless revision uses -32602 instead.
inline constexpr int kResourceNotFound = -32002;

// A JSON-RPC error object.
struct RpcError {
  int code = kInternalError;
  std::string message;
  std::optional<Json> data;

  bool operator==(const RpcError&) const = default;
};

// What a request is answered with: a result object, or an error.
using Reply = std::expected<Json, RpcError>;

inline std::unexpected<RpcError> rpc_failure(int code, std::string message,
                                             std::optional<Json> data = std::nullopt) {
  return std::unexpected(RpcError{code, std::move(message), std::move(data)});
}

// A request id as MCP allows it: a string or an integer (never null, a fraction or a bool).
bool is_valid_request_id(const Json& id);

// One incoming JSON-RPC message, decoded but not yet interpreted.
struct Message {
  enum class Kind { kRequest, kNotification, kResponse };
  Kind kind = Kind::kRequest;
  Json id;                    // requests and responses; null for notifications
  std::string method;         // requests and notifications
  std::optional<Json> params; // an object when present
  std::optional<Json> result; // responses: exactly one of result and error
  std::optional<RpcError> error;
};

// A value that is no usable JSON-RPC message, with the id to answer it under (null when
// the id itself is missing or unreadable).
struct InvalidMessage {
  Json id;
  RpcError error;
};

// Classifies one parsed JSON value. Refuses (-32600) what is not a request, notification
// or response object; refuses (-32602) params that are not an object, since MCP carries
// only named parameters.
std::expected<Message, InvalidMessage> decode_message(const Json& value);

// A response object, and wire lines: compact, without the final line feed.
Json response_json(const Json& id, Reply reply);
std::string response_line(const Json& id, Reply reply);
std::string request_line(const Json& id, std::string_view method, const std::optional<Json>& params);
std::string notification_line(std::string_view method, const std::optional<Json>& params);

Json error_to_json(const RpcError& error);
// Reads a response's error member: an object with an integer "code" and a string
// "message"; none for anything else.
std::optional<RpcError> error_from_json(const Json& value);

// "error -32601: ping" and, when there is data, its compact text after it.
std::string describe_error(const RpcError& error);

}  // namespace qvl::mcp
