#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plans/commit_files.h"
#include "base/fault.h"

namespace qvl::app {

// The page's note commands. Each takes the vault's "operation" lock first
// (lock_vault_operation, with `config_dir` as it takes it) and holds it until it answers;
// each judges every path with the guards before it looks at what is on disk, so a name
// outside the vault is refused without telling whether anything is there. Every change is
// made through the vault's open folder (see vault_place.h). `files` makes the folders and
// renames (a test's hand can go in there). Answers are the vault joined with the note's
// vault-relative path.

// Creates a new note "# {title}\n\n" at `relative_path` ("\" read as "/"), made free by
// unique_note_path, with its missing folders. The file is created only where nothing is
// (O_EXCL): when another program takes the name meanwhile, the next free name is used, so
// no file is ever truncated. Refusals: "文件名不能为空", "笔记文件必须以 .md 结尾", the
// guards' and the listing's texts, "创建目录失败: {cause}", "创建文件失败: {cause}".
core::Result<std::string> create_note(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                    std::string_view relative_path,
                                    core::CommitFiles& files = core::system_commit_files());

// Takes the note `file_path` out of the vault, into the user's trash where there is one
// (discard_entry), then drops its external-sync link (the outside file stays). The link
// goes only once the note is gone. Refusals: the guards' texts, "文件不存在" (no file
// there, a folder included), "删除失败: {cause}".
core::Result<void> delete_note(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                             std::string_view file_path);

// Gives the note `file_path` the name `new_name` in its folder, or moves it to the
// vault-relative place `new_name` names when that holds a "/" (missing folders made), and
// carries its external-sync link along. The same note named again answers `file_path`
// unchanged. The rename never replaces anything (renameat2 RENAME_NOREPLACE), so a file
// that appears at the target meanwhile is kept and the rename fails. Refusals: the guards'
// texts, "文件不存在", "文件名不能为空", "笔记文件必须以 .md 结尾", "目标文件名已存在",
// "创建目录失败: {cause}", "重命名失败: {cause}"; after the rename, a link that could not
// be carried along is answered with save_external_sync's text.
core::Result<std::string> rename_note(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                    std::string_view file_path, std::string_view new_name,
                                    core::CommitFiles& files = core::system_commit_files());

// Moves the file `file_path` (any file of the vault; its name stays) into the existing
// category `target_folder` ("" for the top level), as rename_note moves it. Refusals: the
// guards' texts, "只能移动笔记文件", "文件名无效", "目标分类不存在",
// "目标位置已存在同名文件", "移动失败: {cause}", the link's text as rename_note.
core::Result<std::string> move_note(const std::optional<std::filesystem::path>& config_dir, std::string_view vault,
                                  std::string_view file_path, std::string_view target_folder,
                                  core::CommitFiles& files = core::system_commit_files());

}  // namespace qvl::app
