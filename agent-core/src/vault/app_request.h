#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"
#include "vault/vault_pin.h"

namespace qvl::core {

// The longest reply line the client takes in, "\n" included: the pipe's line limit. It
// holds the largest note an answer carries with room to spare; the peer has proved to be
// the same user before anything is read, and the line is taken in as it arrives, so the
// limit guards memory only.
inline constexpr std::size_t kPipeLineLimit = std::size_t{256} << 20;

// The longest request line the desktop program's server takes in, "\n" included. A
// request carries a tool's arguments, never a stored note's whole answer, and the server
// reads it before it knows the request is good, so it stays at 30 MiB.
inline constexpr std::size_t kPipeRequestLineLimit = 31'457'280;

// How long the client waits for the reply once its request is written.
struct PipeTimeLimits {
  std::chrono::milliseconds reply = std::chrono::seconds(30);
  std::chrono::milliseconds export_reply = std::chrono::seconds(120);  // "export_note"
};

// The wait for a reply to the tool `name`.
std::chrono::milliseconds reply_time_limit(std::string_view name, const PipeTimeLimits& limits = {});

// The road a call takes when the desktop program cannot be reached: the tool server's
// own execution on the vault, given the call unchanged.
using LocalToolRunner = std::function<Result<Json>(
    const std::filesystem::path& config_dir, std::string_view name, const Json& args,
    const VaultPin& pin)>;

// Carries one tool call to the running desktop program over its agent socket and answers
// the tool's value or the Fault it sent. One call, one connection, closed on every path.
//
// In order:
// - the grant is read anew from `config_dir` (load_access's Fault as it is); access off:
//   PERMISSION_DENIED "请先在 App 的 AI 工具接入中授权"; a generation other than the pin's,
//   or a vault whose canonical path is not the pin's: PERMISSION_DENIED
//   "请求期间授权或笔记库已改变" (IO_ERROR when the vault cannot be resolved). Nothing is
//   sent in any of these cases.
// - the socket of agent_pipe_path(config_dir) cannot be reached for any reason (no file,
//   nothing listening, a full queue, no usable socket folder): `run_locally` gets the
//   call and its answer is the answer, without retry or wait.
// - the socket's listener runs as another user: PERMISSION_DENIED
//   "App 连接端点不属于当前用户，已拒绝发送授权", and the token is never written.
// - one line of compact JSON {"args","generation","name","token"} (keys in byte order at
//   every level) and "\n" is written; a failure: APP_UNAVAILABLE with the error's text.
// - the reply line is awaited for reply_time_limit(name, limits) from then on:
//   APP_UNAVAILABLE "App 响应超时；请检查操作记录，勿盲目重试" when it passes (the
//   desktop program may still have done the work); a failing read or bytes that are not
//   UTF-8: APP_UNAVAILABLE with the error's text; more than kPipeLineLimit bytes without
//   a "\n": IO_ERROR "App 响应超过管道行长上限", read no further.
// - the line must be one JSON value (blanks around it allowed), else APP_UNAVAILABLE
//   "App 返回无效响应" (an empty line too: the program closed without answering).
// - {"ok": true} answers its "value" (null when absent); any other value is a failure
//   whose "error" (a Fault, fault_from_json) is answered exactly as sent, or
//   APP_UNAVAILABLE "App 请求失败" when it is not one.
// A stop of `stop` (the caller abandoned the call) closes the connection at once and
// answers APP_UNAVAILABLE "请求已取消".
Result<Json> app_request(const std::filesystem::path& config_dir, std::string_view name,
                         const Json& args, const VaultPin& pin, const LocalToolRunner& run_locally,
                         std::stop_token stop = {}, const PipeTimeLimits& limits = {});

}  // namespace qvl::core
