#pragma once

#include "base/fault.h"
#include "base/json.h"
#include "server_identity.h"

namespace qvl::server {

// The update protocol that every get_status answer carries beside kServerVersion, so that
// the launcher knows what it talks to.
inline constexpr int kUpdateProtocol = 2;

// A tool's value as the client receives it: one text item holding the value as compact
// JSON (keys in byte order, non-ASCII as it is), and the value itself as structured
// content when it is an object (the only kind every protocol revision accepts there; a
// string, null or array travels in the text item alone). isError false.
core::Json value_tool_result(const core::Json& value);

// A tool failure as the client receives it: never a JSON-RPC error, always a result with
// isError true whose value is {"error": {"code", "message"}}, so that the assistant can
// read the code and follow the message's advice.
core::Json fault_tool_result(const core::Fault& fault);

// A successful get_status value with the server's "mcpVersion" and "updateProtocol" set
// (replacing members of those names). null becomes an object of just those two; any
// other kind of value is passed on unchanged, since it cannot take members.
core::Json add_server_versions(core::Json status);

}  // namespace qvl::server
