#include "tool_call_admission.h"

#include "install/install_check.h"

namespace qvl::server {

core::Fault update_refusal() { return core::new_fault(kUpdateInProgress, kUpdateRefusalMessage); }

std::optional<InflightGuard> admit_tool_call(const ToolServerState& server) {
  if (server.install_root) {
    auto live = core::update_in_progress(*server.install_root);
    // The answer does not matter: a call in flight keeps the drain from completing, and
    // this call is refused just below.
    if (!live || *live) server.gate->drain();
  }
  return InflightGate::begin(server.gate);
}

}  // namespace qvl::server
