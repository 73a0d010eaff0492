#pragma once

#include <cstddef>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"
#include "server_identity.h"

namespace qvl::server {

// The update protocol that every get_status answer carries beside kServerVersion, so that
// the launcher knows what it talks to.
inline constexpr int kUpdateProtocol = 2;

// The most an answer to tools/call takes on the wire, its line end aside. Both official
// clients close the connection on a message above 10 MiB.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{8} << 20;

// A value whose compact text is longer than this travels in the text item alone: with
// structured content beside it every byte would be sent twice. The tools declare no
// output schema, so no client may count on structured content.
inline constexpr std::size_t kMaxStructuredValueBytes = std::size_t{1} << 20;

// A tool's value as the client receives it: one text item holding the value as compact
// JSON (keys in byte order, non-ASCII as it is), and the value itself as structured
// content when it is an object (the only kind every protocol revision accepts there; a
// string, null or array travels in the text item alone) of at most
// kMaxStructuredValueBytes. isError false.
core::Json value_tool_result(const core::Json& value);

// value_tool_result of the value `tool` answered, unless that would take more than
// kMaxAnswerBytes on the wire: then a tool failure that the client can read and stay
// connected, IO_ERROR "笔记过大（{n} 字节），无法通过 MCP 读取" for read_note ({n} the
// note's bytes), IO_ERROR "结果过大（{n} 字节），无法通过 MCP 发送" for any other tool
// ({n} the bytes of the value's text).
core::Json call_tool_result(std::string_view tool, const core::Json& value);

// A tool failure as the client receives it: never a JSON-RPC error, always a result with
// isError true whose value is {"error": {"code", "message"}}, so that the assistant can
// read the code and follow the message's advice.
core::Json fault_tool_result(const core::Fault& fault);

// A successful get_status value with the server's "mcpVersion" and "updateProtocol" set
// (replacing members of those names). null becomes an object of just those two; any
// other kind of value is passed on unchanged, since it cannot take members.
core::Json add_server_versions(core::Json status);

}  // namespace qvl::server
