#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::app {

struct AgentState;

// What every command body may reach besides its arguments: the program's shared state.
// The shell fills it once, before the first command can arrive.
struct AppHandle {
  std::shared_ptr<AgentState> agent;
  // Ends the program with the status; the shell stops its event loop.
  std::function<void(int status)> exit;
  // Sends the event `event` with the JSON text `payload` to the page of the "main" window
  // alone (print windows show note HTML and must never see agent requests). Fails with
  // the text of why it could not be sent; unset in a program without a page.
  std::function<std::expected<void, std::string>(const std::string& event, const std::string& payload)>
      emit_to_main;
};

// A payload the page sent as raw bytes rather than as JSON arguments.
struct RawBytes {
  std::string bytes;
};

// A JSON payload is an object of the page's arguments; the bytes the page sent beside it
// sit in it as JSON byte values (`core::Json::binary`) under their keys.
using CommandPayload = std::variant<core::Json, RawBytes>;

// What the page receives: on success the result as compact JSON text, on failure one
// JSON string holding the error text.
struct CommandReply {
  bool ok = false;
  std::string json;

  bool operator==(const CommandReply&) const = default;
};

using ReplyChannel = std::function<void(CommandReply)>;

// One call of the page. The reply channel is used exactly once, from whatever thread
// finishes the command.
struct CommandRequest {
  std::string name;
  CommandPayload payload;
  std::shared_ptr<AppHandle> app;
  ReplyChannel reply;
  // The label of the window whose page made the call ("main", "print-..."); empty for
  // calls that come from no window.
  std::string window = {};
};

CommandReply success_reply(std::string json);
// The text as one JSON string.
CommandReply failure_reply(std::string_view text);
// The fault's text form (fault_to_string) as one JSON string: the only place a fault of a
// command becomes the text the page receives and splits.
CommandReply failure_reply(const core::Fault& fault);

}  // namespace qvl::app
