#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

inline constexpr std::string_view kRequestChangedMessage = "请求期间授权或笔记库已改变";
inline constexpr std::string_view kReplayGrantChangedMessage = "授权已变化，请使用新的操作标识";
inline constexpr std::string_view kRequestReusedMessage = "操作标识已用于不同请求";
inline constexpr std::string_view kEditorToolsMessage = "请打开 App 后使用编辑器上下文工具";
inline constexpr std::string_view kUnknownToolMessage = "不支持的工具";

// The one entry through which an agent tool call runs against a vault. Blocking file
// work from start to end: callers run it on a worker thread.
//
// `args` is the call's arguments as received: an object, or null, which reads as an
// empty object (but enters the request fingerprint as null). Members a tool does not
// read are ignored. `generation`, when given, is the grant generation against which the
// caller accepted the request.
//
// In this order, the first failure ending the call with its fault:
// 1. require_authorised_vault on `config_dir`; every later step works on its canonical
//    vault;
// 2. a given `generation` that differs from the grant's: PERMISSION_DENIED
//    kRequestChangedMessage;
// 3. check_tool_permission for `name` (names it does not know pass);
// 4. the vault's "operation" lock, held until the result is complete, for reading tools
//    and unknown names too; busy: APP_BUSY at once, no waiting;
// 5. recover_pending_operations;
// 6. a retried single-note write (create_note, append_note, patch_note, insert_image,
//    create_folder, move_note, rename_note with a string "operationId") whose record
//    loads: made under another generation, PERMISSION_DENIED kReplayGrantChangedMessage;
//    another request fingerprint, OPERATION_ID_REUSED kRequestReusedMessage; committed,
//    its stored result is the answer and nothing is touched. A record that does not load
//    (none, a refused identifier, damage) leaves the decision to the write itself;
// 7. routing by exact name: get_status; list_notes and search_notes (one listing);
//    read_note; get_note_links; the single-note writes (build_plan of the arguments with
//    "action" set to the name, the request fingerprint, commit_plan); export_note;
//    plan_changes, apply_changes, list_operations, restore_operation; the editor tools get_current_note, get_selection and
//    save_current_note: APP_UNAVAILABLE kEditorToolsMessage; anything else: UNKNOWN_TOOL
//    kUnknownToolMessage.
// Every other fault comes unchanged from the step that raised it.
Result<Json> dispatch_tool(const std::filesystem::path& config_dir, std::string_view name, const Json& args,
                           std::optional<std::string_view> generation);

// dispatch_tool with the generation of the grant the agent bridge read when the
// request's turn came.
Result<Json> dispatch_tool_checked(const std::filesystem::path& config_dir, std::string_view name,
                                   const Json& args, std::string_view generation);

// dispatch_tool without a generation: the desktop program's own history page.
Result<Json> dispatch_tool_unchecked(const std::filesystem::path& config_dir, std::string_view name,
                                     const Json& args);

// Whether `name` is a tool that changes nothing in the vault nor in its records.
bool is_reading_tool(std::string_view name);

// Whether `name` is one of the seven single-note writes that commit one plan at once.
bool is_single_note_write(std::string_view name);

}  // namespace qvl::core
