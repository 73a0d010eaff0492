#pragma once

#include <string_view>

#include "base/fault.h"
#include "tool_server_state.h"
#include "vault/vault_pin.h"

namespace qvl::server {

inline constexpr std::string_view kNotAuthorisedMessage = "请先在 App 中授权笔记库";
inline constexpr std::string_view kVaultChangedMessage = "授权笔记库已切换，请重新加载 MCP 连接后读取笔记";

// The vault guard every tool call passes before anything is sent to the desktop program
// or run on the vault. A connection serves one vault for its whole life, so an assistant
// can never carry what it read in one vault into another through the same connection.
//
// The grant is read afresh (load_access's Fault as it is); access off or no grant:
// PERMISSION_DENIED kNotAuthorisedMessage; a vault that cannot be resolved: IO_ERROR
// "无法读取已授权笔记库目录 {stored path}：{system text}". The first call that gets this far
// pins the canonical vault for the rest of the process; a later call whose grant names
// another vault fails with VAULT_CHANGED kVaultChangedMessage and the pin stays (switching
// the grant back lets calls pass again). The answer carries the generation this call read.
core::Result<core::VaultPin> pin_authorised_vault(const ToolServerState& server);

}  // namespace qvl::server
