#pragma once

#include "agent/agent_state.h"
#include "program/app_config.h"
#include "base/fault.h"

namespace qvl::app {

// The page's `load_config`: the stored record, or the default one when "config.json" is
// absent from the agent state's configuration folder (which is created, 0700). A stored
// vault that is an existing folder is bound to the agent bridge (one that is not is
// answered as stored and binds nothing), and what writes killed in the last run left in
// it is removed (remove_vault_write_leftovers). Faults: by their contexts "读取配置失败",
// "解析配置失败" and "创建配置目录失败" with the reason, and the binding's fault whole.
core::Result<AppConfig> load_config(AgentState& agent);

// The page's `save_config`: binds `config.vault_path` first when it is set (the empty
// text unbinds; null leaves the binding alone), then writes "config.json". The file is
// replaced atomically, 0600, so a crash or a full disk leaves the old file whole rather
// than a truncated one the next start could not read. Nothing is written when the
// binding fails. Faults: the binding's whole, and by their contexts "序列化配置失败",
// "写入配置失败" and "创建配置目录失败" with the reason.
core::Result<void> save_config(AgentState& agent, const AppConfig& config);

}  // namespace qvl::app
