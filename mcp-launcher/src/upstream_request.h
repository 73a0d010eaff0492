#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string_view>

#include "launcher_state.h"

namespace qvl::launcher {

// The client's params as they go on to the tool server: unchanged, except that the
// stateless envelope of the launcher's own connection (the "io.modelcontextprotocol/..."
// members of "_meta") stays behind, since the tool server is spoken to in its handshake
// session; a "_meta" left empty is dropped.
std::optional<mcp::Json> forwarded_params(const std::optional<mcp::Json>& params);

// Sends one request to the tool server held by `slot` (locked by the caller) and waits
// without a limit of its own. When `stop` fires (the AI client cancelled, or the service
// ends) the cancellation is forwarded to the tool server; since a cancelled request is
// never answered, the launcher cannot tell when the tool server has let go of it, so
// that child is retired while the lock is still held: its session is ended and it is
// waited for (up to the state's stop wait). The next request starts the accepted
// version again, and two calls never overlap in one child.
std::expected<mcp::Json, mcp::ClientFailure> request_upstream(LauncherState& state, UpstreamSlot::Guard& slot,
                                                              std::string_view method,
                                                              std::optional<mcp::Json> params,
                                                              std::stop_token stop);

}  // namespace qvl::launcher
