#pragma once

#include <filesystem>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"
#include "vault/vault_pin.h"

namespace qvl::server {

inline constexpr std::string_view kGrantChangedMessage = "请求期间授权已经改变";
inline constexpr std::string_view kAppHoldsVaultMessage = "App 持有笔记库但无法连接，禁止离线写入";
inline constexpr std::string_view kOtherServerHoldsVaultMessage = "另一个 MCP 服务正在使用笔记库，请稍后重试";
inline constexpr std::string_view kExportCapabilityMessage =
    "当前 App 不支持日期章节或文件名导出；请更新 App 与 MCP 后重载连接，未执行导出";

// The road of a tool call when the desktop program cannot be reached: the tool runs on
// the vault through the agent core, as it would inside the desktop program.
//
// In order:
// - require_authorised_vault (its Fault as it is); a grant whose generation or canonical
//   vault is no longer the pin's: PERMISSION_DENIED kGrantChangedMessage;
// - calls of this process take the road one after the other, so a second call waits for
//   the first instead of being told that the desktop program holds the vault;
// - the vault's "session" lock, without waiting: a desktop program showing the vault
//   holds it, and its pipe simply was not reached, so every call, reading ones too, is
//   refused with APP_UNAVAILABLE kAppHoldsVaultMessage rather than run beside it. When
//   no desktop program listens on the agent socket (nothing there, or a stale socket
//   file), the holder is another tool server in the middle of a call: APP_UNAVAILABLE
//   kOtherServerHoldsVaultMessage. When the socket folder itself is unusable (another
//   user made it), the answer is APP_UNAVAILABLE agent_channel_unusable_text. A lock file that cannot be made or opened is the
//   IO_ERROR it is;
// - dispatch_tool with the pin's generation, holding the lock; its value or Fault is the
//   answer. The lock is released after the run, whatever its end.
core::Result<core::Json> run_tool_offline(const std::filesystem::path& config_dir, std::string_view name,
                                          const core::Json& args, const core::VaultPin& pin);

// Whether the desktop program that answered `status` (its get_status value) can carry
// out an export_note with `args`: a member "sectionDate" needs
// exportCapabilities.dateSection, a member "fileName" exportCapabilities.fileName, each
// the boolean true (presence counts, null included). Otherwise
// EXPORT_CAPABILITY_UNAVAILABLE kExportCapabilityMessage, and nothing has been exported.
core::Result<void> check_export_capabilities(const core::Json& status, const core::Json& args);

// Whether an export_note call with `args` needs that check first.
bool needs_export_capability_check(std::string_view name, const core::Json& args);

}  // namespace qvl::server
