#pragma once

#include <string_view>

#include "agent/agent_state.h"
#include "base/fault.h"

namespace qvl::app {

inline constexpr std::string_view kNotTheBoundVault = "只能操作当前打开的笔记库";

// Whether `vault` names the vault the program has bound, compared by canonical path, so
// any spelling of it passes. A page command that names a vault acts on that one alone:
// the page's text is never trusted to say which folder is guarded.
// Refusal: "只能操作当前打开的笔记库: {vault}" for another folder, for one that does not
// resolve, and for every folder while nothing is bound.
core::Result<void> require_bound_vault(AgentState& state, std::string_view vault);

}  // namespace qvl::app
