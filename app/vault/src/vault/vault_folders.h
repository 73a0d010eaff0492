#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::app {

inline constexpr std::string_view kDefaultVaultName = "Quorvel";
inline constexpr std::string_view kInboxName = "inbox.md";
inline constexpr std::string_view kNewInboxText = "# 收件箱\n\n";

// The canonical path of the folder the user chose, the form every vault command expects.
// Refusals: those of resolve_vault_root.
core::Result<std::string> resolve_vault_path(std::string_view vault);

// The default vault, "Quorvel" in the user's Documents folder, created with its missing
// ancestors when absent, answered as joined (not resolved). Refusals:
// "无法获取文档目录: {cause}", "创建笔记目录失败: {cause}".
core::Result<std::string> ensure_default_vault();

// The vault's inbox note, created with kNewInboxText when nothing has its name yet (an
// existing file, or even a folder of that name, is answered as it is). Runs under the
// vault's "operation" lock (lock_vault_operation's texts). Refusals: the target guard's
// texts; "创建收件箱失败: {cause}".
core::Result<std::string> ensure_inbox(const std::optional<std::filesystem::path>& config_dir, std::string_view vault);

}  // namespace qvl::app
