#include "forward_call_tool.h"

#include "canonical_path.h"
#include "file_stamp.h"
#include "entry_status.h"
#include "vault/access.h"
#include "vault/binding_record.h"
#include "vault/pipe_name.h"
#include "ensure_upstream.h"
#include "base/json_writer.h"
#include "launcher_identity.h"
#include "launcher_io_error.h"
#include "tool_error_result.h"
#include "upstream_request.h"

namespace qvl::launcher {
namespace {

using mcp::Json;

enum class Pin { kPass, kRefused };

// The stamp of `file` when a pin may rest on it: a regular file on a file system whose
// stat answers are its own, last changed well before `clock_before` (a second write in
// the same tick of the file clock could leave the stamp as it was).
std::optional<sys::FileStamp> settled_stamp(const LauncherState& state, const std::filesystem::path& file,
                                            std::int64_t clock_before) {
  auto stamped = sys::stamp_file(file);
  if (!stamped || !stamped->stamp.regular || !stamped->authoritative) return std::nullopt;
  if (stamped->stamp.ctime_ns >= clock_before - state.grant_settle.count()) return std::nullopt;
  return stamped->stamp;
}

// Whether the desktop program may be the one answering get_status: its agent socket for
// this configuration folder is there (a stale one counts too).
bool desktop_may_answer(const LauncherState& state) {
  auto socket = core::agent_pipe_path(state.config_dir);
  if (!socket) return true;
  auto kind = sys::entry_kind(*socket, sys::LinkAtName::kAsIs);
  return !kind || kind->has_value();
}

// What a pin may rest on now; none when every call must ask. The tool server reads the
// vault from the grant and nothing else, so the grant's stamp is enough while no desktop
// program can answer. One that can answers for the vault it has bound, so its binding
// record must be there too: a program that keeps none (an older one) is asked every time.
std::optional<LauncherState::PinGround> pin_ground(const LauncherState& state, std::int64_t clock_before) {
  const std::filesystem::path config(state.config_dir);
  auto grant = settled_stamp(state, config / core::kAccessFileName, clock_before);
  if (!grant) return std::nullopt;
  if (!desktop_may_answer(state)) return LauncherState::PinGround{*grant, std::nullopt};
  auto binding = settled_stamp(state, config / core::kBindingRecordFileName, clock_before);
  if (!binding) return std::nullopt;
  return LauncherState::PinGround{*grant, *binding};
}

// Whether the pin already stands for this call without asking the tool server: the same
// tool server, the same ground as when its get_status was asked (the grant unchanged, the
// desktop program there or not as then, its binding unchanged), and the vault reported
// still resolving to the pinned path.
bool pin_still_stands(LauncherState& state, std::uint64_t upstream,
                      const std::optional<LauncherState::PinGround>& ground) {
  std::lock_guard lock(state.pin_mutex);
  if (state.pin_basis && ground && state.pinned_vault && state.pin_basis->upstream == upstream &&
      state.pin_basis->ground == *ground) {
    auto canonical = sys::canonical_path(state.pin_basis->vault);
    if (canonical && *canonical == *state.pinned_vault) return true;
  }
  state.pin_basis.reset();
  return false;
}

// The vault pin for one call; a refusal text in `refusal`.
Pin check_vault(LauncherState& state, UpstreamSlot::Guard& slot, std::stop_token stop, std::string& refusal) {
  const std::uint64_t upstream = (*slot)->serial;
  // Taken before get_status is asked: a grant or binding saved meanwhile has another
  // stamp, so the next call asks again.
  auto ground = pin_ground(state, sys::file_clock_now_ns());
  if (pin_still_stands(state, upstream, ground)) return Pin::kPass;

  auto status = request_upstream(state, slot, "tools/call",
                                 Json{{"name", "get_status"}, {"arguments", Json::object()}}, stop);
  if (!status) {
    if (status.error().kind != mcp::ClientFailure::Kind::kCancelled) return Pin::kPass;
    refusal = "MCP_UNAVAILABLE: " + status.error().text;  // never sent: the call was cancelled
    return Pin::kRefused;
  }
  auto structured = status->find("structuredContent");
  if (structured == status->end() || !structured->is_object()) return Pin::kPass;
  auto vault = structured->find("vault");
  if (vault == structured->end() || !vault->is_string()) return Pin::kPass;

  auto canonical = sys::canonical_path(vault->get<std::string>());
  if (!canonical) {
    refusal = "IO_ERROR: " + launcher_io_error_text(canonical.error());
    return Pin::kRefused;
  }
  std::lock_guard lock(state.pin_mutex);
  if (!state.pinned_vault) {
    state.pinned_vault = *canonical;
  } else if (*state.pinned_vault != *canonical) {
    refusal = std::string(kVaultChanged);
    return Pin::kRefused;
  }
  if (ground) state.pin_basis = LauncherState::PinBasis{*ground, upstream, vault->get<std::string>()};
  return Pin::kPass;
}

// Both items of a successful get_status carry the launcher's additions.
void add_launcher_identity(Json& result, const std::string& bundle_version) {
  if (result.value("isError", false) == true) return;
  auto structured = result.find("structuredContent");
  if (structured == result.end()) return;
  if (structured->is_null()) *structured = Json::object();
  if (!structured->is_object()) return;
  (*structured)["mcpBundleVersion"] = bundle_version;
  (*structured)["launcherVersion"] = std::string(kLauncherVersion);
  std::string text = core::compact_json(*structured);

  Json& content = result["content"];
  if (!content.is_array()) content = Json::array();
  for (Json& item : content) {
    if (item.is_object() && item.value("type", "") == "text") {
      item["text"] = text;
      return;
    }
  }
  content.push_back(Json{{"type", "text"}, {"text", text}});
}

}  // namespace

mcp::Json forward_call_tool(LauncherState& state, const mcp::Json& params, std::stop_token stop) {
  auto slot = ensure_upstream(state, stop);
  if (!slot) return tool_error_result(slot.error());

  std::string refusal;
  if (check_vault(state, *slot, stop, refusal) == Pin::kRefused) return tool_error_result(refusal);

  const bool is_status = params.is_object() && params.value("name", "") == "get_status";
  const std::string bundle_version = (**slot)->bundle.version;
  auto answer = request_upstream(state, *slot, "tools/call", forwarded_params(params), stop);
  if (!answer) {
    return tool_error_result("MCP_UNAVAILABLE: " + answer.error().text + std::string(kRetryAdvice));
  }
  if (is_status) add_launcher_identity(*answer, bundle_version);
  return std::move(*answer);
}

}  // namespace qvl::launcher
