#pragma once

#include <expected>
#include <string>

#include "assist_prompts.h"
#include "base/json.h"
#include "chat_request.h"
#include "command_registry.h"

namespace qvl::app {

// Each of these three may be given the page's id of the request (empty for none), under
// which cancel_ai_request (ai_request_stops.h) ends it at once.
//
// The connection test: the stored settings checked (nothing is sent when incomplete),
// then one short completion timed from before the first attempt to after the last. Any
// answer is a success: {"ok": true, "model", "latencyMs", "message"}.
std::expected<core::OrderedJson, std::string> test_ai_connection(std::string_view request_id = {});
// A completion of the caller's own messages: {"content", "model", "finishReason", "usage"}.
std::expected<core::OrderedJson, std::string> chat_completion(const ChatCompletionRequest& request,
                                                             std::string_view request_id = {});
// One writing-assist action: {"action", "content", "model", "usage"}.
std::expected<core::OrderedJson, std::string> ai_assist(const AiAssistRequest& request,
                                                       std::string_view request_id = {});

// The settings commands, the three above and cancel_ai_request, with the readers of their
// records.
std::expected<void, std::string> register_ai_commands(CommandRegistry& registry);

}  // namespace qvl::app
