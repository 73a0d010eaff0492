/*
 * Turns parsed JSON values into typed JSON-RPC messages and builds compact wire lines for outgoing
 * ones. decode_message checks the envelope first, then sorts by whether "method" is present:
 * without it the value must be a response with exactly one of result and error, and with it an id
 * makes a request and no id a notification. Each refusal carries the id to answer under, kept only
 * when it is a valid request id. error_from_json and error_to_json read and write the error
 * member.
 */
#include "rpc_message.h"

#include <climits>
#include <cstdint>

#include "base/json_writer.h"

namespace qvl::mcp {
namespace {

InvalidMessage invalid(Json id, int code, std::string message) {
  return InvalidMessage{std::move(id), RpcError{code, std::move(message), std::nullopt}};
}

}  // namespace

bool is_valid_request_id(const Json& id) {
  return id.is_string() || id.is_number_integer();
}

std::expected<Message, InvalidMessage> decode_message(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid(nullptr, kInvalidRequest, "Invalid Request"));

  auto id_at = value.find("id");
  bool has_id = id_at != value.end();
  bool id_ok = has_id && is_valid_request_id(*id_at);
  // A refusal of {"id": true, ...} is answered under a null id, since only string and integer ids
  // are echoed back.
  Json answer_id = id_ok ? *id_at : Json(nullptr);

  auto version = value.find("jsonrpc");
  if (version == value.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0") {
    return std::unexpected(invalid(answer_id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\""));
  }

  auto method = value.find("method");
  if (method == value.end()) {
    bool has_result = value.contains("result");
    bool has_error = value.contains("error");
    if (has_result || has_error) {
      // A response: the peer answered one of our requests.
      if (!id_ok || has_result == has_error) {
        return std::unexpected(invalid(nullptr, kInvalidRequest, "Invalid Request: malformed response"));
      }
      Message m;
      m.kind = Message::Kind::kResponse;
      m.id = *id_at;
      if (has_result) {
        m.result = value.at("result");
      } else {
        // A response whose error member lacks an integer code or a string message, or whose code
        // falls outside int, is refused as a whole.
        auto error = error_from_json(value.at("error"));
        if (!error) {
          return std::unexpected(invalid(nullptr, kInvalidRequest, "Invalid Request: malformed error"));
        }
        m.error = std::move(*error);
      }
      return m;
    }
    return std::unexpected(invalid(answer_id, kInvalidRequest, "Invalid Request: no method"));
  }
  if (!method->is_string()) {
    return std::unexpected(invalid(answer_id, kInvalidRequest, "Invalid Request: method must be a string"));
  }
  // A bad id is checked only once jsonrpc and method have passed, so those earlier refusals may
  // still echo no id at all.
  if (has_id && !id_ok) {
    return std::unexpected(invalid(nullptr, kInvalidRequest,
                                   "Invalid Request: id must be a string or an integer"));
  }

  Message m;
  m.kind = has_id ? Message::Kind::kRequest : Message::Kind::kNotification;
  m.id = answer_id;
  m.method = method->get<std::string>();
  auto params = value.find("params");
  if (params != value.end()) {
    // Positional (array) params get -32602, while any other non-object, such as a string or a
    // number, gets -32600.
    if (params->is_array()) {
      return std::unexpected(invalid(answer_id, kInvalidParams, "Invalid params: params must be an object"));
    }
    if (!params->is_object()) {
      return std::unexpected(invalid(answer_id, kInvalidRequest, "Invalid Request: params must be an object"));
    }
    m.params = *params;
  }
  return m;
}

Json error_to_json(const RpcError& error) {
  Json out = {{"code", error.code}, {"message", error.message}};
  if (error.data) out["data"] = *error.data;
  return out;
}

std::optional<RpcError> error_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto code = value.find("code");
  auto message = value.find("message");
  if (code == value.end() || !code->is_number_integer()) return std::nullopt;
  if (message == value.end() || !message->is_string()) return std::nullopt;
  RpcError error;
  // Unsigned codes are tested before conversion to int64, where a value above INT64_MAX would not
  // keep its value; 3000000000 is refused here.
  if (code->is_number_unsigned() && code->get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)) {
    return std::nullopt;
  }
  auto number = code->get<std::int64_t>();
  // Signed codes outside int32, such as -3000000000, are refused, so every accepted code fits
  // error.code.
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  error.code = static_cast<int>(number);
  error.message = message->get<std::string>();
  if (auto data = value.find("data"); data != value.end()) error.data = *data;
  return error;
}

// Exactly one of result and error is written, chosen by whether `reply` holds a value.
Json response_json(const Json& id, Reply reply) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  if (reply) {
    out["result"] = std::move(*reply);
  } else {
    out["error"] = error_to_json(reply.error());
  }
  return out;
}

std::string response_line(const Json& id, Reply reply) {
  return core::compact_json(response_json(id, std::move(reply)));
}

// No line feed is appended; LineChannel::write_line adds it when the line is sent.
std::string request_line(const Json& id, std::string_view method, const std::optional<Json>& params) {
  Json out = {{"jsonrpc", "2.0"}, {"id", id}, {"method", std::string(method)}};
  if (params) out["params"] = *params;
  return core::compact_json(out);
}

std::string notification_line(std::string_view method, const std::optional<Json>& params) {
  Json out = {{"jsonrpc", "2.0"}, {"method", std::string(method)}};
  if (params) out["params"] = *params;
  return core::compact_json(out);
}

std::string describe_error(const RpcError& error) {
  std::string text = "error " + std::to_string(error.code) + ": " + error.message;
  if (error.data) text += " " + core::compact_json(*error.data);
  return text;
}

}  // namespace qvl::mcp
