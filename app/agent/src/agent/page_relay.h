#pragma once

#include <functional>
#include <string_view>

#include "agent/agent_state.h"
#include "base/fault.h"
#include "base/json.h"
#include "commands/command_request.h"

namespace qvl::app {

inline constexpr char kAgentRequestEvent[] = "qvl-agent-request";
inline constexpr char kEditorTimedOut[] = "编辑器未响应，请检查 App 状态";
inline constexpr char kEditorClosed[] = "编辑器已关闭";
inline constexpr char kEditorFailed[] = "编辑器操作失败";

// Asks the page one thing and waits for its answer: the event "qvl-agent-request" with
// {args, id, kind, name, value} (id a new UUID) goes to the "main" window, and the caller
// blocks until agent_frontend_reply brings the answer for that id or the limit of
// `state.relay_limits` passes (export_time for the kind exactly "export", else
// answer_time). Answers:
// - the event cannot be sent: APP_UNAVAILABLE with the sender's text;
// - no answer in time: APP_UNAVAILABLE kEditorTimedOut; when `after_late_answer` is
//   given it runs once if the answer still comes later;
// - the waiting entry dropped unanswered: APP_UNAVAILABLE kEditorClosed;
// - `ok` exactly true: its `value` (null when absent);
// - otherwise its `error` as a Fault (an object with text `code` and `message`, or an
//   array of the two), else APP_UNAVAILABLE kEditorFailed.
// The waiting entry never outlives the call.
core::Result<core::Json> ask_frontend(AppHandle& app, AgentState& state, std::string_view kind, std::string_view name,
                                      const core::Json& args, const core::Json& value,
                                      std::function<void()> after_late_answer = {});

// Tells the page one thing without waiting for its answer, which is dropped when it comes.
void tell_frontend(AppHandle& app, std::string_view kind, std::string_view name, const core::Json& args,
                   const core::Json& value);

// The page's answer `response` to its request `id`. The first answer of a waiting request
// is delivered; unknown, late and repeated answers are dropped. Never fails.
void agent_frontend_reply(AgentState& state, std::string_view id, core::Json response);

}  // namespace qvl::app
