#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "command_arguments.h"
#include "plans/commit_files.h"
#include "base/fault.h"

namespace qvl::app {

// The vault's manual order, ".quorvel-order.json": a category's vault-relative path ("" for
// the top level) to its entries' names in the user's order. The page keeps it; the native
// side stores it as sent and never reads meaning into it.

// Reads the file's text: one JSON value (the strict reader: a repeated key anywhere is
// refused) that is an object with an object member "order" whose values are lists of
// texts, or a one-element array holding such an object; other members are ignored. The
// error text says what is wrong.
core::Result<OrderMap> parse_vault_order_file(std::string_view text);

// The vault's order; empty when the file is missing, not a regular file inside the vault
// (a link at its name is not followed), unreadable, not UTF-8 or damaged. Nothing is
// reported and no lock is taken.
OrderMap load_vault_order(std::string_view vault);

// The file's bytes for `order`: {"order": ...} pretty (two spaces, one member or name a
// line, no final newline) with the categories in byte order, so two saves of one order
// are the same bytes.
std::string vault_order_text(const OrderMap& order);

// Replaces the order file with `order` under the vault's "operation" lock
// (lock_vault_operation's texts, with `config_dir` as it takes it), atomically and through
// the vault's open folder: a reader never sees a cut file, which would read as no order
// and make the page save one without the user's entries. Refusals: the guards' texts
// ("笔记目录不存在: {vault}", ...); "保存排序失败: {system text}".
core::Result<void> save_vault_order(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                  const OrderMap& order, core::CommitFiles& files = core::system_commit_files());

}  // namespace qvl::app
