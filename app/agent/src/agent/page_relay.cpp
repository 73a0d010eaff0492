/*
 * Relays requests to the page as events and matches its answers back by a fresh id. ask_frontend
 * stores a promise in state.pending before emitting and waits up to the limit for its kind;
 * agent_frontend_reply fulfils and removes that entry. Whichever side erases the entry under
 * pending_mutex decides the outcome.
 */
#include "agent/page_relay.h"

#include <future>

#include "base/fault_codes.h"
#include "base/identifier.h"
#include "base/json_writer.h"

namespace qvl::app {
namespace {

using core::Json;

inline constexpr char kNoPage[] = "App 窗口不可用";

// Only {ok: true} succeeds, with its `value` or null; an `error` that parses as a fault is
// returned as is, and anything else becomes kEditorFailed.
core::Result<Json> read_answer(const Json& answer) {
  if (answer.is_object()) {
    auto ok = answer.find("ok");
    if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
      auto value = answer.find("value");
      return value == answer.end() ? Json() : *value;
    }
    auto error = answer.find("error");
    if (error != answer.end()) {
      if (auto fault = core::fault_from_json(*error)) return std::unexpected(*fault);
    }
  }
  return core::fail(kAppUnavailable, kEditorFailed);
}

std::expected<void, std::string> send_request(AppHandle& app, std::string_view id, std::string_view kind,
                                              std::string_view name, const Json& args, const Json& value) {
  Json request{{"args", args}, {"id", id}, {"kind", kind}, {"name", name}, {"value", value}};
  std::string payload;
  try {
    payload = core::compact_json(request);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  // Without an emitter the request fails with kNoPage.
  return app.emit_to_main ? app.emit_to_main(kAgentRequestEvent, payload) : std::unexpected(std::string(kNoPage));
}

}  // namespace

void tell_frontend(AppHandle& app, std::string_view kind, std::string_view name, const Json& args, const Json& value) {
  (void)send_request(app, core::new_identifier(), kind, name, args, value);
}

core::Result<Json> ask_frontend(AppHandle& app, AgentState& state, std::string_view kind, std::string_view name,
                                const Json& args, const Json& value, std::function<void()> after_late_answer) {
  std::string id = core::new_identifier();
  std::promise<Json> answer;
  std::future<Json> arrival = answer.get_future();
  {
    std::lock_guard lock(state.pending_mutex);
    // Storing the entry before sending lets an answer that comes at once find it.
    state.pending.insert_or_assign(id, std::move(answer));
  }
  auto forget = [&] {
    std::lock_guard lock(state.pending_mutex);
    state.pending.erase(id);
  };

  std::expected<void, std::string> sent = send_request(app, id, kind, name, args, value);
  if (!sent) {
    forget();
    return core::fail(kAppUnavailable, sent.error());
  }

  auto limit = kind == "export" ? state.relay_limits.export_time : state.relay_limits.answer_time;
  bool arrived = arrival.wait_for(limit) == std::future_status::ready;
  {
    std::lock_guard lock(state.pending_mutex);
    // An answer that raced the limit took the entry out already and counts.
    if (!arrived && state.pending.erase(id) == 0) arrived = true;
    // A cleanup is kept only when this call removed the entry itself, so a later reply finds the
    // cleanup rather than a promise.
    if (!arrived && after_late_answer) state.late_answer_cleanups.emplace(id, std::move(after_late_answer));
  }
  if (!arrived) return core::fail(kAppUnavailable, kEditorTimedOut);
  try {
    return read_answer(arrival.get());
  } catch (const std::future_error&) {
    return core::fail(kAppUnavailable, kEditorClosed);
  }
}

void agent_frontend_reply(AgentState& state, std::string_view id, Json response) {
  std::function<void()> cleanup;
  {
    std::lock_guard lock(state.pending_mutex);
    std::string key(id);
    if (auto entry = state.pending.find(key); entry != state.pending.end()) {
      // The value is set under the lock before the entry is erased, so a waiter that finds no
      // entry can count on a value.
      entry->second.set_value(std::move(response));
      state.pending.erase(entry);
      return;
    }
    if (auto late = state.late_answer_cleanups.find(key); late != state.late_answer_cleanups.end()) {
      cleanup = std::move(late->second);
      state.late_answer_cleanups.erase(late);
    }
  }
  // The cleanup runs outside the lock; an unknown id or a repeated reply does nothing.
  if (cleanup) cleanup();
}

}  // namespace qvl::app
