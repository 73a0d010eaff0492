#pragma once

#include <optional>
#include <stop_token>

#include "launcher_state.h"
#include "rpc_message.h"

namespace qvl::launcher {

// "tools/list" of the AI client, answered by the tool server under the connection lock:
// its list result unchanged (the cursor goes in and the next cursor comes out as they
// are). A tool server that cannot be reached gives -32603 with ensure_upstream's text; a
// listing that fails there gives -32603 with the library's description, no code prefix.
mcp::Reply forward_list_tools(LauncherState& state, const std::optional<mcp::Json>& params,
                              std::stop_token stop = {});

}  // namespace qvl::launcher
