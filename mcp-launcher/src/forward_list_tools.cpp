/*
 * Forwards tools/list to the child that ensure_upstream provides, holding the slot's guard until
 * return. Either failure becomes an internal-error reply carrying its text.
 */
#include "forward_list_tools.h"

#include "ensure_upstream.h"
#include "upstream_request.h"

namespace qvl::launcher {

mcp::Reply forward_list_tools(LauncherState& state, const std::optional<mcp::Json>& params,
                              std::stop_token stop) {
  auto slot = ensure_upstream(state, stop);
  if (!slot) return mcp::rpc_failure(mcp::kInternalError, slot.error());
  auto listed = request_upstream(state, *slot, "tools/list", forwarded_params(params), stop);
  if (!listed) return mcp::rpc_failure(mcp::kInternalError, listed.error().text);
  return std::move(*listed);
}

}  // namespace qvl::launcher
