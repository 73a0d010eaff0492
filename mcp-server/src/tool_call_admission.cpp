#include "tool_call_admission.h"

#include "install/install_check.h"
#include "server_install_root.h"

namespace qvl::server {

core::Fault update_refusal() { return core::new_fault(kUpdateInProgress, kUpdateRefusalMessage); }

std::optional<InflightGuard> admit_tool_call(const std::shared_ptr<InflightGate>& gate) {
  if (auto install = server_install_root()) {
    auto live = core::update_in_progress(*install);
    // The answer does not matter: a call in flight keeps the drain from completing, and
    // this call is refused just below.
    if (!live || *live) gate->drain();
  }
  return InflightGate::begin(gate);
}

}  // namespace qvl::server
