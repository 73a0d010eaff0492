/*
 * Answers one line from an agent client. outcome parses the line and reloads the grant from
 * config_dir. It then checks that access is on and that token and generation match the grant,
 * reads the tool name and hands the call to the handler. answer_request_line wraps the value or
 * fault into the reply line. handle_agent_request is one such handler: it waits for its turn in
 * state.queue and then lets the engine run the tool.
 */
#include "agent_request.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/required_string_arg.h"
#include "tools/dispatch_tool.h"
#include "vault/access.h"

namespace qvl::app {
namespace {

using core::Json;

inline constexpr char kRevoked[] = "授权已撤销或改变";

// Equal texts, in a time that depends on their lengths alone, so a caller cannot learn
// the token byte by byte from how fast it is refused.
bool same_secret(std::string_view stored, std::string_view sent) {
  // Unequal lengths are refused at once, before any byte is compared; an empty stored token
  // refuses even an empty sent one.
  if (stored.empty() || stored.size() != sent.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Any differing bit stays set in difference, and the loop never leaves early on the first
    // mismatch.
    difference |= static_cast<unsigned char>(stored[i] ^ sent[i]);
  }
  return difference == 0;
}

bool member_matches(const Json& request, const char* key, const std::string& stored) {
  if (!request.is_object()) return false;
  auto found = request.find(key);
  return found != request.end() && found->is_string() && same_secret(stored, found->get_ref<const std::string&>());
}

core::Result<Json> outcome(const std::filesystem::path& config_dir, std::string_view line,
                           const AgentRequestHandler& handler) {
  auto request = core::read_json(line);
  if (!request) return core::fail(kInvalidArgument, "无效请求");
  // The grant is read anew for every request, so a token or generation changed by a later save, or
  // access turned off, refuses the very next line.
  auto access = core::load_access(config_dir);
  if (!access) return std::unexpected(access.error());
  if (!access->enabled || !member_matches(*request, "token", access->token) ||
      !member_matches(*request, "generation", access->generation)) {
    return core::fail(kPermissionDenied, kRevoked);
  }
  auto name = core::required_string_arg(*request, "name");
  if (!name) return std::unexpected(name.error());
  auto args = request->find("args");
  // The generation is read from the request, which member_matches has just shown to be a string
  // equal to the stored one; args absent become null.
  return handler(*name, args == request->end() ? Json() : *args, (*request)["generation"].get<std::string>());
}

}  // namespace

core::Result<Json> handle_agent_request(AgentState& state, std::string_view name, const Json& args,
                                        std::string_view generation) {
  // The turn lives until the function returns, so the tool runs while it is held and the next
  // waiter is admitted only afterwards.
  auto turn = state.queue.acquire();
  return core::dispatch_tool_checked(state.config_dir, name, args, generation);
}

std::string answer_request_line(const std::filesystem::path& config_dir, std::string_view line,
                                const AgentRequestHandler& handler) {
  auto result = outcome(config_dir, line, handler);
  Json reply = Json::object();
  reply["ok"] = result.has_value();
  if (result) {
    reply["value"] = std::move(*result);
  } else {
    reply["error"] = Json{{"code", result.error().code}, {"message", result.error().message}};
  }
  return core::compact_json(reply) + "\n";
}

}  // namespace qvl::app
