#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "commands/command_arguments.h"
#include "plans/commit_files.h"
#include "base/fault.h"
#include "vault/order_file.h"

namespace qvl::app {

// The page's end of the vault's manual order, ".quorvel-order.json" (vault/order_file.h):
// the page keeps the order; these commands store it as sent and never read meaning into it.

// The vault's order (core::read_vault_order): empty when the file is missing, not a
// regular file inside the vault (a link at its name is not followed), unreadable, not
// UTF-8 or damaged, or when `vault` cannot be opened. Nothing is reported and no lock is
// taken.
OrderMap load_vault_order(std::string_view vault);

// Replaces the order file with `order` (core::write_vault_order) under the vault's
// "operation" lock (lock_vault_operation's texts, with `config_dir` as it takes it),
// through the vault's open folder: a reader never sees a cut file, which would read as no
// order and make the page save one without the user's entries. Refusals: the guards' texts
// ("笔记目录不存在: {vault}", ...); "保存排序失败: {system text}".
core::Result<void> save_vault_order(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                  const OrderMap& order, core::CommitFiles& files = core::system_commit_files());

}  // namespace qvl::app
