#pragma once

#include <expected>
#include <string>

#include "agent/agent_state.h"
#include "base/fault.h"
#include "base/json.h"
#include "vault/access.h"

namespace qvl::app {

// The page's view of the grant: the stored grant without its token (the pipe secret
// never leaves the program), plus "configDirectory" (the folder to give the launcher
// after "--config-dir"), "mcpPath" (the launcher beside this program) and "available"
// (whether anything is there).
core::Result<core::OrderedJson> agent_load_access(AgentState& agent);

// Saves the page's grant. An enabled grant must name the vault the program shows
// ("只能授权 App 当前笔记库"); the check and the save run under the binding lock and the
// grant is saved with the canonical path that was checked, so a binding that changes in
// between cannot slip another vault in. A grant that is off is saved as it is.
// The file is 0600 after every save, whatever mode an older one had.
core::Result<void> agent_save_access(AgentState& agent, core::Access config);

// The operation history: the engine's "list_operations" without a generation.
core::Result<core::Json> agent_history(AgentState& agent);

}  // namespace qvl::app
