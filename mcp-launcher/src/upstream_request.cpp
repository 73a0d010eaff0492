/*
 * Prepares params for the tool server and sends them, retiring the held child when a request is
 * cancelled.
 */
#include "upstream_request.h"

#include "ensure_upstream.h"

namespace qvl::launcher {

std::optional<mcp::Json> forwarded_params(const std::optional<mcp::Json>& params) {
  // Params that are absent or not an object, or whose _meta is missing or not an object, pass on
  // as they are.
  if (!params || !params->is_object()) return params;
  auto meta = params->find("_meta");
  if (meta == params->end() || !meta->is_object()) return params;
  mcp::Json out = *params;
  mcp::Json& kept = out["_meta"];
  for (auto it = kept.begin(); it != kept.end();) {
    if (it.key().starts_with("io.modelcontextprotocol/")) {
      // erase hands back the next member, so the iterator advances only when nothing was removed.
      it = kept.erase(it);
    } else {
      ++it;
    }
  }
  if (kept.empty()) out.erase("_meta");
  return out;
}

std::expected<mcp::Json, mcp::ClientFailure> request_upstream(LauncherState& state, UpstreamSlot::Guard& slot,
                                                              std::string_view method,
                                                              std::optional<mcp::Json> params,
                                                              std::stop_token stop) {
  auto answer = (*slot)->session->request(method, std::move(params), stop);
  // Other failures leave the child in the slot.
  if (!answer && answer.error().kind == mcp::ClientFailure::Kind::kCancelled) {
    Upstream retired = std::move(**slot);
    slot->reset();
    stop_upstream(std::move(retired), state.stop_wait);
  }
  return answer;
}

}  // namespace qvl::launcher
