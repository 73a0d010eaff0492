#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::core {

// The desktop program's editor save of a note while the vault is authorised for the
// agent: the save becomes a one-change "replace_note" plan committed like any agent write,
// so it takes the vault lock, runs recovery, leaves an operation record that can be
// restored, and never overwrites a note that changed on disk since the editor read it.

inline constexpr std::string_view kSaveGrantChangedMessage = "保存期间授权或笔记库已改变";
inline constexpr std::string_view kMissingEditorRevisionMessage = "缺少编辑器读取版本，请重新打开或读取笔记";
inline constexpr std::string_view kDiskChangedMessage = "磁盘内容已变化，保留编辑器内容，未覆盖文件";
inline constexpr std::string_view kSaveNotAllowedMessage = "此操作尚未授权，请在 AI 工具接入设置中开启";
inline constexpr std::string_view kEditorSavePrefix = "editor-save-";
inline constexpr std::string_view kEditorSaveOperation = "save_current_note";

// Saves `content` as the whole text of the existing note `relative_path` of `vault` (the
// caller canonicalises it) and answers note_revision of the vault, the path and the bytes
// of `content`. `generation` is the grant generation the editor's page holds;
// `expected_revision` the revision the editor read (empty when it has none).
// In order, the first failure the answer:
// 1. require_authorised_vault's faults;
// 2. `generation` is not the grant's, or `vault` is not the authorised vault:
//    PERMISSION_DENIED kSaveGrantChangedMessage;
// 3. the grant lacks `write`: PERMISSION_DENIED kSaveNotAllowedMessage;
// 4. the "operation" lock (APP_BUSY when held), kept until return;
// 5. recover_pending_operations' faults;
// 6. read_note's faults (a missing note too: the save never creates notes);
// 7. `expected_revision` without ":": VERSION_CONFLICT kMissingEditorRevisionMessage;
// 8. its part after the first ":" is not sha256_hex of the note's current content
//    (the path half is not compared): VERSION_CONFLICT kDiskChangedMessage;
// 9. build_plan of one replace_note under "editor-save-{uuid}", operation
//    kEditorSaveOperation, and commit_plan: their faults.
// An emptied note (`content` empty) is saved like any other text.
Result<std::string> save_current_note(const std::filesystem::path& config_dir, std::string_view generation,
                                      const std::filesystem::path& vault, std::string_view relative_path,
                                      std::string_view content, std::string_view expected_revision);

}  // namespace qvl::core
