/*
 * Works out which provider a configuration means, rewrites the base address into the form requests
 * use, and tests model and address names by prefix and substring. normalize_base_url first cleans
 * the address, then asks effective_provider about the cleaned form to decide which version path to
 * add. The model tests let callers treat Kimi, DeepSeek and OpenAI reasoning models specially.
 */
#include "ai/ai_provider.h"

#include <array>

#include "base/unicode_text.h"

namespace qvl::app {
namespace {

// For provider and model names; addresses are only lower-cased.
std::string folded(std::string_view text) { return core::unicode_lower(core::trim_unicode_whitespace(text)); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void strip_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

std::string_view effective_provider(std::string_view provider, std::string_view base_url) {
  const std::string name = folded(provider);
  // "moonshot" is accepted as an alias and reported as kimi.
  if (name == kProviderKimi || name == "moonshot") return kProviderKimi;
  for (std::string_view named : {kProviderZhipu, kProviderOpenAi, kProviderDeepSeek}) {
    if (name == named) return named;
  }
  const std::string url = core::unicode_lower(base_url);
  // The order decides between matches: an address containing both "deepseek" and the OpenAI domain
  // counts as deepseek.
  if (contains(url, "moonshot")) return kProviderKimi;
  if (contains(url, "deepseek")) return kProviderDeepSeek;
  if (contains(url, kOpenAiApiDomain)) return kProviderOpenAi;
  if (contains(url, kZhipuApiDomain) || contains(url, "zhipu")) return kProviderZhipu;
  return kProviderCustom;
}

std::string normalize_base_url(std::string_view provider, std::string_view base_url) {
  std::string url(core::trim_unicode_whitespace(base_url));
  strip_trailing_slashes(url);

  static constexpr std::string_view kDoubled = "/v1/v1";
  // Repeated until no pair is left, because one pass folds "/v1/v1/v1" only to "/v1/v1"; the
  // second pass gives "/v1".
  while (contains(url, kDoubled)) {
    std::string folded_url;
    std::size_t from = 0;
    for (std::size_t at = url.find(kDoubled); at != std::string::npos; at = url.find(kDoubled, from)) {
      folded_url.append(url, from, at - from).append("/v1");
      from = at + kDoubled.size();
    }
    folded_url.append(url, from);
    url = std::move(folded_url);
  }

  static constexpr std::string_view kEndpoint = "/chat/completions";
  if (url.ends_with(kEndpoint)) {
    while (url.ends_with(kEndpoint)) url.resize(url.size() - kEndpoint.size());
    strip_trailing_slashes(url);
  }

  const std::string_view effective = effective_provider(provider, url);
  if (effective == kProviderKimi || effective == kProviderOpenAi) {
    // An empty address stays empty; an address already ending in a version, such as ".../v2" or
    // "/beta", is not extended.
    if (!url.empty() && !has_version_suffix(url)) url += "/v1";
  } else if (effective == kProviderZhipu) {
    // Only addresses on Zhipu's own domain are extended; Zhipu by name on another host is left as
    // is.
    if (contains(url, kZhipuApiDomain) && !contains(url, "/api/paas/v4") && !url.ends_with("/v4")) {
      url += "/api/paas/v4";
    }
  }
  return url;
}

bool is_kimi_provider(std::string_view provider) {
  const std::string name = folded(provider);
  return name == "kimi" || name == "moonshot";
}

bool is_kimi_k2_model(std::string_view model) {
  const std::string name = folded(model);
  // The substring test also catches a prefixed name such as "vendor/kimi-k2.5".
  return name.starts_with("kimi-k2") || contains(name, "kimi-k2.");
}

bool is_deepseek_reasoner_model(std::string_view model) {
  const std::string name = folded(model);
  return contains(name, "reasoner") || name.starts_with("deepseek-r");
}

bool is_openai_reasoning_model(std::string_view model) {
  const std::string name = folded(model);
  // Prefixes, so "o1-mini" and "gpt-5-nano" match while "gpt-4o" does not.
  for (std::string_view start : {"o1", "o3", "o4", "gpt-5"}) {
    if (name.starts_with(start)) return true;
  }
  return false;
}

bool has_version_suffix(std::string_view base_url) {
  // Not trimmed, so a trailing space or "/" defeats the match; normalize_base_url strips slashes
  // before calling.
  const std::string url = core::unicode_lower(base_url);
  for (std::string_view end : {"/v1", "/v2", "/v3", "/v4", "/beta"}) {
    if (url.ends_with(end)) return true;
  }
  return false;
}

}  // namespace qvl::app
