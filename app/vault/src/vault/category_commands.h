#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plans/commit_files.h"
#include "base/fault.h"

namespace qvl::app {

// The page's category (sub-folder) commands, under the vault's "operation" lock taken
// first and with every path judged by the guards before anything on disk is looked at,
// as the note commands (note_commands.h). Relative arguments are read by
// page_relative_path; answers are the vault joined with the category's path.

// The category `relative_path` with its missing parents; an existing one (a link to a
// folder of the vault included) is answered as it is. Refusals: "分类名不能为空",
// "分类名不能以 .md 结尾", the guards' texts (also for existing folders: "../../etc" is no
// category), "路径已存在且不是文件夹", "创建分类失败: {cause}".
core::Result<std::string> create_folder(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                      std::string_view relative_path,
                                      core::CommitFiles& files = core::system_commit_files());

// Takes the category `folder_relative` out of the vault with everything below it, once
// no note of the note walk lies in it: into the user's trash where there is one, else
// deleted for good (discard_entry). A link named here is taken away itself, never what it
// leads to. Refusals: "不能删除根目录", "目标不是分类", the guards' texts, "分类不存在",
// "分类内还有笔记，请先移走或删除笔记后再删分类", the walk's fault, "删除分类失败: {cause}".
core::Result<void> delete_folder(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                               std::string_view folder_relative);

// Moves the category `folder_relative` into the category `target_parent` ("" for the top
// level), never over anything (no-replace rename) and never into itself, judged on the
// resolved paths (a link to inside it is inside it); the external-sync links of the notes
// it carries move with them. The same place answers the category unchanged. Refusals:
// "分类路径无效", "分类不存在", "目标分类不存在", "分类名无效",
// "不能将分类移动到自身或其子目录内", "目标位置已存在同名分类", "移动分类失败: {cause}",
// the guards' texts; after the move, links that could not be carried along are answered
// with save_external_sync's text.
core::Result<std::string> move_folder(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                    std::string_view folder_relative, std::string_view target_parent,
                                    core::CommitFiles& files = core::system_commit_files());

// Gives the category `folder_relative` the name `new_name` in the category it is in, as
// move_folder moves one: never over anything, the external-sync links of its notes carried
// along; its own name answers it unchanged. The name is one visible folder name ("\" and
// "/" are separators, a leading "." hides it). Refusals: "分类路径无效", "分类不存在",
// "分类名不能为空", "分类名无效", "分类名不能以 .md 结尾", "目标位置已存在同名分类",
// "重命名分类失败: {cause}", the guards' texts, then save_external_sync's text as move_folder.
core::Result<std::string> rename_folder(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                      std::string_view folder_relative, std::string_view new_name,
                                      core::CommitFiles& files = core::system_commit_files());

}  // namespace qvl::app
