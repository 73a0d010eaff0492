#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "vault/note_entry.h"
#include "base/fault.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

// The page's sidebar: every note and every category (sub-folder) of a vault.
struct VaultFileList {
  std::vector<NoteEntry> files;      // ascending by `relative`, bytewise
  std::vector<std::string> folders;  // vault-relative with "/", ascending, bytewise
};

// {"files": [...], "folders": [...]} in that order.
core::OrderedJson vault_file_list_to_json(const VaultFileList& list);

// Lists the vault as the page names it, resolved first, so a trailing "/" or a vault
// reached through a link lists the same as its canonical path. The notes are those of
// the agent core's note walk; the categories those of list_vault_tree.
// Refusals: "笔记目录不存在: {vault}", "笔记目录无效: {cause}", the note walk's fault,
// and list_vault_tree's texts. A failed listing answers nothing partial.
core::Result<VaultFileList> list_vault_files(std::string_view vault);

// Appends the categories at and below `folder` (vault-relative, "/"), unsorted, to
// `folders`. Unlike the note walk it follows links to folders, so a linked category shows
// with the folders below it, but only to folders that lie in `root` and are not already
// on the way down (by device and inode), so no link leads the walk out of the vault or
// round in a loop. Names the walks skip (hidden, "dist", "assets", "node_modules", the
// web-page source folder, names the path rules refuse) are neither listed nor entered.
// Walks with a stack of its own, so no depth of folders exhausts the call stack.
// Refusals: "读取目录失败: {cause}", "读取目录项失败: {cause}".
core::Result<void> list_vault_tree(const std::filesystem::path& folder, const core::CanonicalVault& root,
                                 std::vector<std::string>& folders);

}  // namespace qvl::app
