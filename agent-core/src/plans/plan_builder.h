#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "base/json.h"
#include "plans/plan.h"

namespace qvl::core {

inline constexpr std::size_t kMaxPlanActions = 100;
inline constexpr std::string_view kPlanSizeMessage = "一次计划需包含 1–100 项操作";
inline constexpr std::string_view kRepeatedNoteMessage = "同一笔记不能在一次计划中重复修改";
inline constexpr std::string_view kStaleNoteMessage = "笔记、路径或笔记库已变化，请重新读取后重试";

// Turns write actions into one Plan in state "planned" without touching a note: every
// action is checked against the vault as it stands and against the earlier actions, the
// whole new content of every file is computed, and the plan is completed (moves carried
// through the vault, external-sync copies, the body image policy, missing folders, the
// fingerprint; see plan_completion.h). The caller holds the vault's "operation" lock.
//
// `actions` are JSON values (one that is no object reads as an object without keys):
// {"action": "create_note" | "append_note" | "patch_note" | "replace_note" |
// "insert_image" | "create_folder" | "move_note" | "rename_note", "path", ...}. Paths are
// normalised once, here, where they enter (resolve_relative_path): the plan's keys,
// moves, folders and changes hold only the normalised text, so "a/./n.md" and "a/n.md"
// are one note.
//
// `operation_id` empty gives the plan a new UUID; otherwise it must pass the identifier
// rule (operation_record_path, which creates the vault's record folder: the only thing
// written). `operation` is recorded as the plan's `operation`.
//
// Checked in this order, the first failure the answer:
// 1. 1 to kMaxPlanActions actions, else INVALID_ARGUMENT kPlanSizeMessage;
// 2. the identifier: INVALID_ARGUMENT "无效操作标识", IO_ERROR;
// 3. per action, in list order:
//    a. `action` (required_string_arg: INVALID_ARGUMENT "缺少 action");
//    b. a `headingId` that is no string (null too): INVALID_ARGUMENT
//       "headingId 必须使用读取返回的字符串定位标识";
//    c. check_tool_permission for the action name (unknown names pass);
//    d. `path` ("缺少 path") and the path rules of resolve_relative_path;
//    e. create_folder: TARGET_EXISTS "分类已存在" when anything is there; else the folder
//       is added and nothing more is read;
//    f. the path must end in ".md" (Unicode lower case): INVALID_PATH
//       "笔记必须使用 .md 扩展名";
//    g. a file the plan already changes, ignoring ASCII case: INVALID_PLAN
//       kRepeatedNoteMessage;
//    h. an existing entry is read (IO_ERROR; a folder is "Is a directory"; a FIFO, device
//       or socket is never opened: INVALID_PATH "笔记不是普通文件"; a symbolic link is
//       never written through: INVALID_PATH "笔记是符号链接，不能写入"); create_note:
//       TARGET_EXISTS "笔记已存在" when there is one; every other action: NOT_FOUND
//       "笔记不存在" when there is none, then `expectedRevision` ("缺少 expectedRevision")
//       must equal note_revision of the bytes, else VERSION_CONFLICT kStaleNoteMessage;
//    i. INVALID_CONTENT "笔记不是 UTF-8";
//    j. the action's own rule (note_actions.h, image_action.h; for moves `destination`:
//       "缺少 destination", INVALID_PATH "目标必须为 .md 笔记", the path rules, and
//       TARGET_EXISTS "目标已存在" when anything is there or the plan already changes
//       that file, ignoring ASCII case); any other name: INVALID_ARGUMENT
//       "计划中包含不支持的操作", so an unknown name is refused only after a to i;
// 4. the completion's faults;
// 5. check_plan_shape: names too long to exist, a name both a note and a folder.
Result<Plan> build_plan(const std::filesystem::path& config_dir, const Access& access, const CanonicalVault& vault,
                        std::span<const Json> actions, std::string_view operation_id, std::string_view operation);

}  // namespace qvl::core
