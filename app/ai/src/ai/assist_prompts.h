#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.h"

namespace qvl::app {

// One writing-assist action on a note, as the page sends it.
struct AiAssistRequest {
  std::string action;
  std::string markdown;
  std::optional<std::string> selection;
  std::optional<std::string> instruction;
  std::optional<std::string> note_title;
  std::optional<std::string> target_language;
  std::optional<std::uint32_t> max_tokens;
};

// "action" and "markdown" required, the rest optional (null is absent), keys matched
// exactly, unknown ones ignored; or an array of exactly seven values in field order.
std::expected<AiAssistRequest, std::string> ai_assist_request_from_value(const core::Json& value);

// The system message: the assistant's standing orders and the action's task.
std::string build_assist_system_prompt(const AiAssistRequest& request);
// The user message: the trimmed note, and the trimmed selection when there is one.
std::string build_assist_user_content(const AiAssistRequest& request);

}  // namespace qvl::app
