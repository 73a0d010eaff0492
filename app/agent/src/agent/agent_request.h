#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_state.h"
#include "base/fault.h"
#include "base/json.h"
#include "commands/command_request.h"

namespace qvl::app {

// Runs one authenticated agent request: the tool `name` with `args`, under the grant
// generation the request carried.
using AgentRequestHandler =
    std::function<core::Result<core::Json>(std::string_view name, const core::Json& args, std::string_view generation)>;

// Whether the client of a request has gone (its connection hung up). Empty: never.
using ClientGone = std::function<bool()>;

inline constexpr char kQueueGrantChanged[] = "排队期间授权已变化";
inline constexpr char kAppVaultChanged[] = "App 当前笔记库与授权笔记库不同，请重新授权";
inline constexpr char kRequestGrantChanged[] = "请求期间授权已经改变";
inline constexpr char kEditorVaultChanged[] = "编辑器已切换笔记库";
inline constexpr char kClientGone[] = "请求方已断开，请求未执行";

// Runs one agent request in the desktop program: the tool `name` with `args`, under the
// grant generation the request carried (none for the program's own restore).
// 1. Waits for its turn in `state.queue` (first come first served) and holds it to the
//    end. A request whose client is gone before its turn, or when it comes, gives up its
//    place and runs nothing (APP_UNAVAILABLE kClientGone).
// 2. The grant (require_authorised_vault; its fault is the answer); a given `generation`
//    that is not the grant's: PERMISSION_DENIED kQueueGrantChanged; no vault bound, or
//    another than the grant's: VAULT_CHANGED kAppVaultChanged.
// 3. "get_current_note", "get_selection" and "save_current_note" are the editor's
//    (editor_requests.h), without "prepare" or "finish".
// 4. Anything else is framed: a "prepare" page request whose value {"readOnly"} says
//    whether the tool only reads (core::is_reading_tool; the page lets only those run
//    beside unsaved text), its failure the answer with nothing following; then, each failure becoming the outcome: the client must still be
//    there (kClientGone); the grant's generation unchanged (PERMISSION_DENIED
//    kRequestGrantChanged); the page's `vault` the grant's (IO_ERROR when it does not
//    resolve, VAULT_CHANGED kEditorVaultChanged); then "read_note" of the note the editor
//    holds unsaved (the page's `currentRelative` and the `path` argument equal exactly,
//    "\" read as "/") answers the editor's text with `unsaved` true; "export_note" as
//    "docx" or "pdf" goes to the page; everything else to the engine with the grant's
//    generation. A "finish" page request {ok, result | error, generation} follows. A
//    success whose "finish" failed answers UI_SYNC_PENDING: the finish failure's
//    message, "；磁盘操作已完成，勿更换 operationId 重试。结果：" and the value as compact JSON.
core::Result<core::Json> handle_agent_request(AgentState& state, AppHandle& app, std::string_view name,
                                              const core::Json& args, std::optional<std::string_view> generation,
                                              const ClientGone& gone = {});

// The reply line for one request line (the "\n" included or not): compact JSON with
// sorted keys, {"ok":true,"value":...} or {"error":{"code":...,"message":...},"ok":false},
// and "\n". In order: not one JSON value: INVALID_ARGUMENT "无效请求"; the grant cannot
// be read: its fault; access off, or `token` or `generation` not the grant's own text
// (compared in constant time; an empty stored token never matches):
// PERMISSION_DENIED "授权已撤销或改变"; no non-empty text `name`: INVALID_ARGUMENT
// "缺少 name"; else whatever `handler` answers for `args` (null when absent).
std::string answer_request_line(const std::filesystem::path& config_dir, std::string_view line,
                                const AgentRequestHandler& handler);

}  // namespace qvl::app
