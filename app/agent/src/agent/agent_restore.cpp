/*
 * Runs the restore_operation tool for a page restore. Each call gets a fresh restoreId and no
 * generation, so handle_agent_request skips the comparison against a queued generation.
 */
#include "agent/agent_restore.h"

#include "agent/agent_request.h"
#include "base/identifier.h"

namespace qvl::app {

core::Result<core::Json> agent_restore(AgentState& state, AppHandle& app, std::string_view operation_id) {
  core::Json args{{"operationId", operation_id}, {"restoreId", core::new_identifier()}};
  return handle_agent_request(state, app, "restore_operation", args, std::nullopt);
}

}  // namespace qvl::app
