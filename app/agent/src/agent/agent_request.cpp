/*
 * Turns one agent pipe request line into a reply line, and runs an admitted request inside the
 * desktop program. answer_request_line parses the line, checks access, token and generation
 * against the stored grant, then hands name, args and generation to a handler.
 * handle_agent_request is the handler used by default: it takes a queue turn, checks the grant and
 * the bound vault again, and answers editor requests directly. Any other tool is wrapped between
 * "prepare" and "finish" page requests, and run_prepared_tool repeats the checks after the page
 * has prepared before choosing the editor's unsaved text, a page export or the engine.
 */
#include "agent/agent_request.h"

#include <algorithm>
#include <cerrno>

#include "agent/agent_call.h"
#include "base/fault_codes.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/required_string_arg.h"
#include "canonical_path.h"
#include "agent/editor_requests.h"
#include "export/export_format.h"
#include "markdown/note_headings.h"
#include "agent/lenient_text.h"
#include "agent/page_relay.h"
#include "plans/note_revision.h"
#include "tools/dispatch_tool.h"
#include "vault/access.h"
#include "vault/authorised_vault.h"

namespace qvl::app {
namespace {

using core::Json;

inline constexpr char kRevoked[] = "授权已撤销或改变";

// Equal texts, in a time that depends on their lengths alone, so a caller cannot learn
// the token byte by byte from how fast it is refused.
bool same_secret(std::string_view stored, std::string_view sent) {
  // Only a length mismatch returns early, so the timing shows nothing but the length. For example,
  // "abc" against "abd" gives 'c'^'d' = 0x07, the difference is non-zero and the answer is false.
  // An empty stored token admits no one.
  if (stored.empty() || stored.size() != sent.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    difference |= static_cast<unsigned char>(stored[i] ^ sent[i]);
  }
  return difference == 0;
}

bool member_matches(const Json& request, const char* key, const std::string& stored) {
  if (!request.is_object()) return false;
  auto found = request.find(key);
  // The member must be present and be a JSON string; a number or null holding the same digits
  // fails.
  return found != request.end() && found->is_string() && same_secret(stored, found->get_ref<const std::string&>());
}

core::Result<Json> outcome(const std::filesystem::path& config_dir, std::string_view line,
                           const AgentRequestHandler& handler) {
  auto request = core::read_json(line);
  // A line that does not parse is refused before the grant file is read at all.
  if (!request) return core::fail(kInvalidArgument, "无效请求");
  // The grant is read for every line, so turning access off or changing the generation takes
  // effect on the very next request.
  auto access = core::load_access(config_dir);
  if (!access) return std::unexpected(access.error());
  if (!access->enabled || !member_matches(*request, "token", access->token) ||
      !member_matches(*request, "generation", access->generation)) {
    return core::fail(kPermissionDenied, kRevoked);
  }
  auto name = core::required_string_arg(*request, "name");
  if (!name) return std::unexpected(name.error());
  auto args = request->find("args");
  // `generation` is known to be a string here because member_matches checked it. Absent `args`
  // become a null Json.
  return handler(*name, args == request->end() ? Json() : *args, (*request)["generation"].get<std::string>());
}

std::string with_forward_slashes(std::string text) {
  // For example, "notes\a.md" becomes "notes/a.md", so both spellings compare equal.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The note the editor holds with unsaved changes, when `call` reads exactly that one.
// Compared exactly: on a case-sensitive file system "Note.md" and "note.md" are two notes.
std::optional<Json> unsaved_editor_note(const AgentCall& call, const Json& prepared) {
  if (call.name != "read_note" || !prepared.is_object()) return std::nullopt;
  auto dirty = prepared.find("dirty");
  // Only an explicit boolean true counts. A missing or non-boolean "dirty" lets the read go to
  // disk.
  if (dirty == prepared.end() || !dirty->is_boolean() || !dirty->get<bool>()) return std::nullopt;
  std::string asked = with_forward_slashes(lenient_text(call.args, "path"));
  // An empty path never matches, even when the page's currentRelative is empty too.
  if (asked.empty() || asked != with_forward_slashes(lenient_text(prepared, "currentRelative"))) return std::nullopt;
  std::string content = lenient_text(prepared, "content");
  Json headings = Json::array();
  for (const auto& heading : core::note_headings(content)) headings.push_back(core::heading_to_json(heading));
  // `path` is echoed as the caller sent it, while the revision is computed from the
  // slash-normalised path and the editor's unsaved content.
  return Json{{"path", call.args["path"]},
              {"content", content},
              {"revision", core::note_revision(call.vault.path(), asked, content)},
              {"headings", std::move(headings)},
              {"unsaved", true}};
}

bool is_page_export(const AgentCall& call) {
  if (call.name != "export_note") return false;
  auto format = lenient_text(call.args, "format");
  return core::needs_app_page(format);
}

core::Result<Json> run_prepared_tool(const AgentCall& call, const Json& prepared, const ClientGone& gone) {
  // A client that gave up (it was told the program did not answer) must not find its
  // write done after all.
  if (gone && gone()) return core::fail(kAppUnavailable, kClientGone);
  // The grant is read again because it may have changed while the page was preparing.
  auto grant = core::load_access(call.state.config_dir);
  if (!grant) return std::unexpected(grant.error());
  if (grant->generation != call.grant.generation) return core::fail(kPermissionDenied, kRequestGrantChanged);
  std::string shown = lenient_text(prepared, "vault");
  // A page that names no vault gets the ENOENT IO_ERROR.
  if (shown.empty()) return std::unexpected(core::io_fault(ENOENT));
  auto shown_vault = sys::canonical_path(shown);
  if (!shown_vault) return std::unexpected(core::io_fault(shown_vault.error()));
  // Both sides are canonical, so only a real change of folder fails here.
  if (*shown_vault != call.vault.path()) return core::fail(kVaultChanged, kEditorVaultChanged);
  // The unsaved-note answer comes first, so that note's read never reaches the engine, even for
  // the same tool.
  if (auto unsaved = unsaved_editor_note(call, prepared)) return *unsaved;
  if (is_page_export(call)) return export_through_page(call);
  // The engine gets the generation read at admission, which the check above has just confirmed is
  // still current.
  return core::dispatch_tool_checked(call.state.config_dir, call.name, call.args, call.grant.generation);
}

}  // namespace

core::Result<Json> handle_agent_request(AgentState& state, AppHandle& app, std::string_view name, const Json& args,
                                        std::optional<std::string_view> generation, const ClientGone& gone) {
  auto turn = state.queue.acquire({}, gone, state.relay_limits.departure_probe);
  // Checking `gone` again after the turn arrives catches a client that hung up while it waited.
  if (!turn || (gone && gone())) return core::fail(kAppUnavailable, kClientGone);
  auto authorised = core::require_authorised_vault(state.config_dir);
  if (!authorised) return std::unexpected(authorised.error());
  // Only a request that carried a generation is compared; agent_restore passes none.
  if (generation && *generation != authorised->access.generation) {
    return core::fail(kPermissionDenied, kQueueGrantChanged);
  }
  auto bound = state.bound_vault();
  // A program showing another vault would act on a folder the grant does not name, so no bound
  // vault or a different one is refused.
  if (!bound || bound->path() != authorised->vault.path()) return core::fail(kVaultChanged, kAppVaultChanged);

  AgentCall call{state, app, name, args, authorised->access, authorised->vault};
  if (name == "get_current_note" || name == "get_selection") return answer_editor_context(call);
  if (name == "save_current_note") return save_open_editor_note(call);

  // A "prepare" answered after the wait gave up leaves the page showing the operation as
  // running, and no "finish" follows: the page hears that it ended when its answer comes.
  Json gave_up{{"ok", false},
               {"generation", call.grant.generation},
               {"error", Json{{"code", kAppUnavailable}, {"message", kEditorTimedOut}}}};
  // The late callback may run after this call has returned, when `name` (a view) and `args` (a
  // reference) could be gone. So it keeps its own copies and a handle holding only emit_to_main.
  AppHandle sender{.agent = nullptr, .exit = {}, .emit_to_main = app.emit_to_main};
  auto prepared = ask_frontend(app, state, "prepare", name, args, Json{{"readOnly", core::is_reading_tool(name)}},
                               [sender, name = std::string(name), args, gave_up]() mutable {
                                 tell_frontend(sender, "finish", name, args, gave_up);
                               });
  // A failed "prepare" is the answer, and no "finish" is sent.
  if (!prepared) return prepared;
  auto outcome = run_prepared_tool(call, *prepared, gone);
  Json finish{{"ok", outcome.has_value()}, {"generation", call.grant.generation}};
  if (outcome) {
    finish["result"] = *outcome;
  } else {
    finish["error"] = Json{{"code", outcome.error().code}, {"message", outcome.error().message}};
  }
  auto finished = ask_frontend(app, state, "finish", name, args, finish);
  // A failed tool answers its own fault whether or not "finish" reached the page. Only a success
  // whose "finish" failed becomes UI_SYNC_PENDING.
  if (!outcome || finished) return outcome;
  // The disk change has already happened, so the message carries the result so the client can use
  // it without repeating the operation.
  return core::fail(kUiSyncPending, finished.error().message + "；磁盘操作已完成，勿更换 operationId 重试。结果：" +
                                        core::compact_json(*outcome));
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
  // The trailing newline ends the reply line for the reader on the pipe.
  return core::compact_json(reply) + "\n";
}

}  // namespace qvl::app
