/*
 * Sends one tool request to the desktop program over its Unix socket, or runs the tool locally
 * when the socket cannot be reached. Before anything is sent, it reloads the grant and refuses
 * unless access is on and both the generation and the canonical vault equal the caller's pin. The
 * request is one compact JSON line holding the args, generation, name and token. The reply is one
 * line, read under a deadline and turned into either the value or the program's fault.
 */
#include "vault/app_request.h"

#include "vault/access.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "vault/pipe_name.h"
#include "unix_socket_client.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

constexpr std::string_view kChanged = "请求期间授权或笔记库已改变";

Fault unavailable(std::string_view message) { return new_fault(kAppUnavailable, message); }

std::string request_line(const Access& access, std::string_view name, const Json& args) {
  Json request = Json::object();
  request["args"] = args;
  request["generation"] = access.generation;
  request["name"] = std::string(name);
  request["token"] = access.token;
  // The trailing newline ends the request, since the exchange is one line each way.
  return compact_json(request) + "\n";
}

// Only a reply object whose "ok" is boolean true gives a value, and a missing "value" gives null.
// Anything else passes "error" (null when absent) to fault_from_json. A non-fault falls back to a
// generic APP_UNAVAILABLE.
Result<Json> reply_outcome(std::string_view line) {
  auto reply = read_json(line);
  if (!reply) return std::unexpected(unavailable("App 返回无效响应"));
  if (reply->is_object()) {
    auto ok = reply->find("ok");
    if (ok != reply->end() && ok->is_boolean() && ok->get<bool>()) {
      auto value = reply->find("value");
      return value == reply->end() ? Json() : *value;
    }
  }
  Json error;
  if (reply->is_object()) {
    auto found = reply->find("error");
    if (found != reply->end()) error = *found;
  }
  auto fault = fault_from_json(error);
  if (!fault) return std::unexpected(unavailable("App 请求失败"));
  return std::unexpected(*fault);
}

}  // namespace

std::chrono::milliseconds reply_time_limit(std::string_view name, const PipeTimeLimits& limits) {
  // Only "export_note" gets the longer export limit; every other name gets the common reply limit.
  return name == "export_note" ? limits.export_reply : limits.reply;
}

Result<Json> app_request(const std::filesystem::path& config_dir, std::string_view name,
                         const Json& args, const VaultPin& pin, const LocalToolRunner& run_locally,
                         std::stop_token stop, const PipeTimeLimits& limits) {
  auto access = load_access(config_dir);
  if (!access) return std::unexpected(access.error());
  if (!access->enabled) return fail(kPermissionDenied, "请先在 App 的 AI 工具接入中授权");
  if (access->generation != pin.generation) return fail(kPermissionDenied, kChanged);
  // The vault is canonicalised again from the grant, so a grant re-pointed at another folder is
  // refused even with an unchanged generation.
  auto vault = canonical_vault(access->vault_path);
  if (!vault) return std::unexpected(vault.error());
  if (vault->path() != pin.vault.path()) return fail(kPermissionDenied, kChanged);

  // Whatever keeps the socket out of reach means the desktop program is not there to
  // answer; the local road makes its own check that the program does not hold the vault.
  auto socket = agent_pipe_path(config_dir);
  // The local road gets the same pin, so it works against the same vault.
  if (!socket) return run_locally(config_dir, name, args, pin);
  auto client = sys::connect_unix_socket(*socket);
  if (!client) return run_locally(config_dir, name, args, pin);

  // The token is the grant's secret: a listener of another user (a socket planted where
  // ours should be) must not learn it, nor answer for the desktop program.
  auto same_user = client->peer_is_same_user();
  // When the peer's user cannot be learned, the token is not sent.
  if (!same_user) return std::unexpected(unavailable(sys::describe(same_user.error())));
  if (!*same_user) {
    return fail(kPermissionDenied, "App 连接端点不属于当前用户，已拒绝发送授权");
  }

  auto written = client->write_all(request_line(*access, name, args), stop);
  // Cancellation is checked before the write's result, so a write cut short by a stop reports
  // cancellation rather than an I/O error.
  if (stop.stop_requested()) return fail(kAppUnavailable, "请求已取消");
  if (!written) return std::unexpected(unavailable(sys::describe(written.error())));

  // The deadline starts after the write, so a slow write does not eat into the reply time.
  auto deadline = std::chrono::steady_clock::now() + reply_time_limit(name, limits);
  auto line = client->read_line(kPipeLineLimit, deadline, stop);
  if (!line) return std::unexpected(unavailable(sys::describe(line.error())));
  using End = sys::UnixSocketClient::Line::End;
  switch (line->end) {
    case End::timed_out:
      // The request was already written, so the program may have acted on it; hence the warning
      // against retrying blindly.
      return fail(kAppUnavailable, "App 响应超时；请检查操作记录，勿盲目重试");
    case End::stopped:
      return fail(kAppUnavailable, "请求已取消");
    case End::too_long:
      return fail(kIoError, "App 响应超过管道行长上限");
    case End::newline:
    // A last line without a newline is accepted like one ending in a newline.
    case End::end_of_stream:
      break;
  }
  // The text is checked as UTF-8 before it is parsed.
  if (!is_valid_utf8(line->text)) return fail(kAppUnavailable, "stream did not contain valid UTF-8");
  return reply_outcome(line->text);
}

}  // namespace qvl::core
