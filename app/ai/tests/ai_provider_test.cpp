/*
 * Tests the provider helpers. normalize_base_url trims an API address and completes it for the
 * provider, and effective_provider decides which provider's rules apply. The remaining predicates
 * sort provider names, model names and URL endings while ignoring letter case and surrounding
 * blanks.
 */
#include "ai/ai_provider.h"

#include <gtest/gtest.h>

namespace qvl::app {
namespace {

TEST(NormalizeBaseUrl, CompletesAndCleansAddresses) {
  struct Case {
    const char* provider;
    const char* url;
    const char* normalised;
  } cases[] = {
      {"openai", " https://api.openai.com/v1/v1/chat/completions/ ", "https://api.openai.com/v1"},
      {"openai", "https://proxy.example/v1/v1/v1", "https://proxy.example/v1"},
      {"openai", "https://proxy.example/v4", "https://proxy.example/v4"},
      {"openai", "https://proxy.example/BETA", "https://proxy.example/BETA"},
      {"kimi", "https://api.moonshot.cn", "https://api.moonshot.cn/v1"},
      {" MoonShot ", "https://api.moonshot.cn/", "https://api.moonshot.cn/v1"},
      {"custom", "https://api.moonshot.cn", "https://api.moonshot.cn/v1"},
      {"zhipu", "https://open.bigmodel.cn/api/paas/v4/chat/completions", "https://open.bigmodel.cn/api/paas/v4"},
      {"zhipu", "https://open.bigmodel.cn", "https://open.bigmodel.cn/api/paas/v4"},
      {"zhipu", "https://zhipu.proxy.example/", "https://zhipu.proxy.example"},
      {"deepseek", "https://api.deepseek.com/chat/completions/chat/completions", "https://api.deepseek.com"},
      {"custom", "http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"openai", "https://x.example/Chat/Completions", "https://x.example/Chat/Completions/v1"},
  };
  // For openai, a repeated /v1 and a trailing /chat/completions are removed, and /v4 or /BETA
  // endings are left alone. The mixed-case Chat/Completions path is not recognised as the
  // endpoint, so /v1 is appended after it. The moonshot host gains /v1 even for custom, the zhipu
  // host gains its /api/paas/v4 path, a proxy host gains nothing, deepseek only loses its repeated
  // endpoint, and a loopback address only loses its trailing slash.
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_base_url(c.provider, c.url), c.normalised) << c.provider << " " << c.url;
  }
  // A blank address stays empty for every provider, an empty name included, rather than being
  // replaced by a default host.
  for (const char* provider : {"openai", "kimi", "zhipu", "deepseek", "custom", ""}) {
    EXPECT_EQ(normalize_base_url(provider, "  "), "") << provider;
  }
}

TEST(EffectiveProvider, NamedProvidersWinAndCustomIsInferred) {
  struct Case {
    const char* provider;
    const char* url;
    std::string_view effective;
  } cases[] = {
      {"custom", "https://API.MoonShot.cn/v1", kProviderKimi},
      {"", "https://zhipu.proxy.example", kProviderZhipu},
      {"openai", "https://api.deepseek.com", kProviderOpenAi},
      {" Moonshot ", "", kProviderKimi},
      {"DEEPSEEK", "", kProviderDeepSeek},
      {"mistral", "https://api.deepseek.com", kProviderDeepSeek},
      {"custom", "https://api.openai.com/v1", kProviderOpenAi},
      {"custom", "https://open.bigmodel.cn", kProviderZhipu},
      {"custom", "https://moonshot.deepseek.example", kProviderKimi},
      {"custom", "http://127.0.0.1:1/v1", kProviderCustom},
  };
  // A known provider name wins over the URL, so openai stays openai on a deepseek host. Custom,
  // empty and unknown names are inferred from the address, compared without case, and a moonshot
  // host is checked before deepseek. A Moonshot name maps to kimi, and an address matching nothing
  // stays custom.
  for (const auto& c : cases) {
    EXPECT_EQ(effective_provider(c.provider, c.url), c.effective) << c.provider << " " << c.url;
  }
}

TEST(ModelPredicates, FoldCaseAndBlanks) {
  EXPECT_TRUE(is_kimi_provider(" KIMI "));
  EXPECT_TRUE(is_kimi_provider("moonshot"));
  EXPECT_FALSE(is_kimi_provider("custom"));
  EXPECT_TRUE(is_kimi_k2_model(" Kimi-K2.5 "));
  EXPECT_TRUE(is_kimi_k2_model("kimi-k2-turbo-preview"));
  // Matching is by substring, so a prefixed model name still counts as K2.
  EXPECT_TRUE(is_kimi_k2_model("my-kimi-k2.5"));
  EXPECT_FALSE(is_kimi_k2_model("moonshot-v1-auto"));
  EXPECT_TRUE(is_deepseek_reasoner_model("deepseek-reasoner"));
  EXPECT_TRUE(is_deepseek_reasoner_model("DeepSeek-R1"));
  EXPECT_FALSE(is_deepseek_reasoner_model("deepseek-chat"));
  EXPECT_TRUE(is_openai_reasoning_model("o3-mini"));
  EXPECT_TRUE(is_openai_reasoning_model(" GPT-5 "));
  EXPECT_FALSE(is_openai_reasoning_model("gpt-4o-mini"));
  // An uppercase V is accepted as a version ending.
  EXPECT_TRUE(has_version_suffix("https://x/V2"));
  // Unlike the name predicates, this check does not trim, so a trailing space hides the /v1.
  EXPECT_FALSE(has_version_suffix("https://x/v1 "));
}

}  // namespace
}  // namespace qvl::app
