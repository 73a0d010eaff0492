#pragma once

#include <expected>
#include <string>

#include "ai/ai_config.h"
#include "ai/ai_config_store.h"
#include "ai/assist_prompts.h"
#include "base/fault.h"
#include "base/json.h"
#include "ai/chat_request.h"
#include "commands/command_registry.h"

namespace qvl::app {

template <>
struct ArgumentRecord<AiConfig> {
  static constexpr std::string_view kName = "AiConfig";
  static std::expected<AiConfig, std::string> read(const core::Json& value) {
    return ai_config_from_value(value, true);
  }
};

template <>
struct ArgumentRecord<ChatCompletionRequest> {
  static constexpr std::string_view kName = "ChatCompletionRequest";
  static std::expected<ChatCompletionRequest, std::string> read(const core::Json& value) {
    return chat_completion_request_from_value(value);
  }
};

template <>
struct ArgumentRecord<AiAssistRequest> {
  static constexpr std::string_view kName = "AiAssistRequest";
  static std::expected<AiAssistRequest, std::string> read(const core::Json& value) {
    return ai_assist_request_from_value(value);
  }
};

struct SaveAiConfigArgs {
  AiConfig config;
  static constexpr auto kArguments = std::tuple{argument("config", &SaveAiConfigArgs::config)};
};

// `test_ai_connection`.
struct RequestIdArgs {
  std::optional<std::string> request_id;
  static constexpr auto kArguments = std::tuple{argument("requestId", &RequestIdArgs::request_id)};
};

struct ChatCompletionArgs {
  ChatCompletionRequest request;
  std::optional<std::string> request_id;
  static constexpr auto kArguments = std::tuple{argument("request", &ChatCompletionArgs::request),
                                                argument("requestId", &ChatCompletionArgs::request_id)};
};

struct AiAssistArgs {
  AiAssistRequest request;
  std::optional<std::string> request_id;
  static constexpr auto kArguments =
      std::tuple{argument("request", &AiAssistArgs::request), argument("requestId", &AiAssistArgs::request_id)};
};

struct CancelAiRequestArgs {
  std::string request_id;
  static constexpr auto kArguments = std::tuple{argument("requestId", &CancelAiRequestArgs::request_id)};
};

// Each of these three may be given the page's id of the request (empty for none), under
// which cancel_ai_request (ai_request_stops.h) ends it at once.
//
// The connection test: the stored settings checked (nothing is sent when incomplete),
// then one short completion timed from before the first attempt to after the last. Any
// answer is a success: {"ok": true, "model", "latencyMs", "message"}.
core::Result<core::OrderedJson> test_ai_connection(AiConfigStore& settings, std::string_view request_id = {});
// A completion of the caller's own messages: {"content", "model", "finishReason", "usage"}.
core::Result<core::OrderedJson> chat_completion(AiConfigStore& settings, const ChatCompletionRequest& request,
                                                std::string_view request_id = {});
// One writing-assist action: {"action", "content", "model", "usage"}.
core::Result<core::OrderedJson> ai_assist(AiConfigStore& settings, const AiAssistRequest& request,
                                          std::string_view request_id = {});

// The settings commands, the three above and cancel_ai_request, all on the settings of
// the configuration folder `folder`.
std::expected<void, std::string> register_ai_commands(CommandRegistry& registry, const SettingsFolder& folder,
                                                      const FolderCredentials& credentials);

}  // namespace qvl::app
