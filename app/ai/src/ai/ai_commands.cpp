/*
 * Turns the AI settings and completion calls into page commands. Each request function first
 * registers an AiRequestStop under the page's request id so a cancel can reach it. It then reads
 * the stored settings with the key, builds a ChatCompletionRequest and passes the stop token to
 * request_chat_completion. The reply is shaped into an ordered JSON object. register_ai_commands
 * makes one settings store that every settings and request command shares, and answer converts
 * each Result into the body a command returns.
 */
#include "ai/ai_commands.h"

#include <chrono>

#include "ai/ai_config_store.h"
#include "ai/ai_provider.h"
#include "ai/ai_request_stops.h"
#include "ai/chat_client.h"

namespace qvl::app {
namespace {

// A cap on the reply length of the connection test, applied only to models that accept max_tokens.
constexpr std::uint32_t kConnectionTestTokens = 8;

template <class T>
BodyResult answer(const core::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) {
    return null_result();
  } else {
    return json_result(*result);
  }
}

}  // namespace

core::Result<core::OrderedJson> test_ai_connection(AiConfigStore& settings, std::string_view request_id) {
  // Lives for the whole call, so its destructor removes the id on every return below, the early
  // error returns included. An empty id registers nothing and the request cannot be cancelled.
  AiRequestStop stop(request_id);
  auto config = read_ai_config(settings);
  if (!config) return std::unexpected(config.error());
  // Unlike chat_completion and ai_assist, the test checks the settings first, so nothing is sent
  // when AI is off or the key, address or model is blank.
  if (auto valid = validate_ai_config(*config); !valid) return std::unexpected(valid.error());

  // Started after the settings checks, so latencyMs measures only the completion call.
  const auto started = std::chrono::steady_clock::now();
  ChatCompletionRequest request;
  request.messages.push_back(ChatMessage{"user", "Reply with exactly: ok"});
  // The reasoning models refuse "max_tokens" outright, which would fail a test of settings
  // that work for every real request.
  if (!is_openai_reasoning_model(config->model) && !is_deepseek_reasoner_model(config->model)) {
    request.max_tokens = kConnectionTestTokens;
  }
  auto result = request_chat_completion(*config, request, stop.token());
  if (!result) return std::unexpected(result.error());
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  // Reached only on success, so "ok" is always true; the reply text is not compared with the
  // requested "ok".
  core::OrderedJson value = core::OrderedJson::object();
  value["ok"] = true;
  value["model"] = result->model;
  value["latencyMs"] = static_cast<std::uint64_t>(elapsed.count());
  value["message"] = result->content;
  return value;
}

core::Result<core::OrderedJson> chat_completion(AiConfigStore& settings, const ChatCompletionRequest& request,
                                                std::string_view request_id) {
  AiRequestStop stop(request_id);
  auto config = read_ai_config(settings);
  if (!config) return std::unexpected(config.error());
  // No validation here: incomplete settings go straight to the request.
  auto result = request_chat_completion(*config, request, stop.token());
  if (!result) return std::unexpected(result.error());
  return chat_completion_result_to_value(*result);
}

core::Result<core::OrderedJson> ai_assist(AiConfigStore& settings, const AiAssistRequest& assist,
                                          std::string_view request_id) {
  AiRequestStop stop(request_id);
  auto config = read_ai_config(settings);
  if (!config) return std::unexpected(config.error());
  ChatCompletionRequest request;
  // The action picks the system prompt; the note, or the note plus a selection, becomes the user
  // message.
  request.messages = {ChatMessage{"system", build_assist_system_prompt(assist)},
                      ChatMessage{"user", build_assist_user_content(assist)}};
  // The caller's limit is passed through as given, with no check of the model.
  request.max_tokens = assist.max_tokens;
  auto result = request_chat_completion(*config, request, stop.token());
  if (!result) return std::unexpected(result.error());

  core::OrderedJson value = core::OrderedJson::object();
  value["action"] = assist.action;
  value["content"] = result->content;
  value["model"] = result->model;
  value["usage"] = chat_usage_to_value(result->usage);
  return value;
}

std::expected<void, std::string> register_ai_commands(CommandRegistry& registry, const SettingsFolder& folder,
                                                      const FolderCredentials& credentials) {
  // Each lambda holds its own copy of this shared_ptr, so the store outlives this function and all
  // six settings and request commands use the same one.
  std::shared_ptr<AiConfigStore> settings = new_ai_config_store(folder, credentials);
  auto load = [settings](NoArguments&, AppHandle&) { return answer(load_ai_config(*settings)); };
  // Registration stops at the first failure and returns it; commands already added are not removed
  // here.
  if (auto added = registry.add<NoArguments>("load_ai_config", load); !added) return added;
  auto save = [settings](SaveAiConfigArgs& arguments, AppHandle&) {
    return answer(save_ai_config(*settings, arguments.config));
  };
  if (auto added = registry.add<SaveAiConfigArgs>("save_ai_config", save); !added) return added;
  auto clear = [settings](NoArguments&, AppHandle&) { return answer(clear_ai_api_key(*settings)); };
  if (auto added = registry.add<NoArguments>("clear_ai_api_key", clear); !added) return added;
  auto test = [settings](RequestIdArgs& arguments, AppHandle&) {
    // An absent requestId becomes the empty id, which makes the request uncancellable.
    return answer(test_ai_connection(*settings, arguments.request_id.value_or("")));
  };
  if (auto added = registry.add<RequestIdArgs>("test_ai_connection", test); !added) return added;
  auto chat = [settings](ChatCompletionArgs& arguments, AppHandle&) {
    return answer(chat_completion(*settings, arguments.request, arguments.request_id.value_or("")));
  };
  if (auto added = registry.add<ChatCompletionArgs>("chat_completion", chat); !added) return added;
  auto assist = [settings](AiAssistArgs& arguments, AppHandle&) {
    return answer(ai_assist(*settings, arguments.request, arguments.request_id.value_or("")));
  };
  if (auto added = registry.add<AiAssistArgs>("ai_assist", assist); !added) return added;
  // Needs no settings. It answers null whether or not a request matched; an unmatched id is kept
  // for a request that registers under it later.
  auto cancel = [](CancelAiRequestArgs& arguments, AppHandle&) {
    cancel_ai_request(arguments.request_id);
    return null_result();
  };
  return registry.add<CancelAiRequestArgs>("cancel_ai_request", cancel);
}

}  // namespace qvl::app
