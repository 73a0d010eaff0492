#pragma once

#include <string_view>

#include "agent/agent_state.h"
#include "base/fault.h"
#include "base/json.h"
#include "commands/command_request.h"

namespace qvl::app {

// Undoes the past agent operation `operation_id` as the agent tool "restore_operation"
// would, through handle_agent_request without a generation: the same turn, grant, vault
// and "prepare"/"finish" frame as an assistant's request. The restore is recorded under
// a new identifier each time, so a second call is a new restore, never a replay.
// Blocks until its turn and the page's answers: run it off the command thread.
core::Result<core::Json> agent_restore(AgentState& state, AppHandle& app, std::string_view operation_id);

}  // namespace qvl::app
