#pragma once

#include <string>
#include <string_view>

namespace qvl::app {

// The provider names a configuration reduces to.
inline constexpr std::string_view kProviderOpenAi = "openai";
inline constexpr std::string_view kProviderKimi = "kimi";
inline constexpr std::string_view kProviderDeepSeek = "deepseek";
inline constexpr std::string_view kProviderZhipu = "zhipu";
inline constexpr std::string_view kProviderCustom = "custom";

// The public API hosts the provider inference looks for in a base address.
inline constexpr std::string_view kOpenAiApiDomain = "api.openai.com";
inline constexpr std::string_view kZhipuApiDomain = "open.bigmodel.cn";

// One of the five names. A named provider is taken at its word; only "custom" (and any
// unknown or empty text) is inferred from the lower-cased, untrimmed base address:
// "moonshot", then "deepseek", then the OpenAI domain, then the Zhipu domain, then "zhipu".
std::string_view effective_provider(std::string_view provider, std::string_view base_url);

// The base address as requests use it: trimmed, trailing "/" removed, "/v1/v1" folded,
// a pasted "/chat/completions" ending removed, and the version path completed for
// kimi and openai ("/v1") and for an address on the Zhipu domain ("/api/paas/v4").
std::string normalize_base_url(std::string_view provider, std::string_view base_url);

// Each argument trimmed and Unicode lower-cased first, except for has_version_suffix
// (lower-cased only).
bool is_kimi_provider(std::string_view provider);
bool is_kimi_k2_model(std::string_view model);
bool is_deepseek_reasoner_model(std::string_view model);
bool is_openai_reasoning_model(std::string_view model);
bool has_version_suffix(std::string_view base_url);

}  // namespace qvl::app
