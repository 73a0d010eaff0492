#pragma once

#include <expected>
#include <string>

#include "assist_prompts.h"
#include "base/json.h"
#include "chat_request.h"
#include "command_registry.h"

namespace qvl::app {

// The connection test: the stored settings checked (nothing is sent when incomplete),
// then one short completion timed from before the first attempt to after the last. Any
// answer is a success: {"ok": true, "model", "latencyMs", "message"}.
std::expected<core::OrderedJson, std::string> test_ai_connection();
// A completion of the caller's own messages: {"content", "model", "finishReason", "usage"}.
std::expected<core::OrderedJson, std::string> chat_completion(const ChatCompletionRequest& request);
// One writing-assist action: {"action", "content", "model", "usage"}.
std::expected<core::OrderedJson, std::string> ai_assist(const AiAssistRequest& request);

// The settings commands and the three above, with the readers of their records.
std::expected<void, std::string> register_ai_commands(CommandRegistry& registry);

}  // namespace qvl::app
